// An environment variable set (or unset) for the life of the object, then restored.
// Not thread-safe: set it before any thread reads the environment.
#pragma once

#include <optional>
#include <string>

namespace pelquin::test {

class ScopedEnv {
public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  // Leaves the variable as it is, to restore it after a test that changes it.
  explicit ScopedEnv(std::string name);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace pelquin::test
