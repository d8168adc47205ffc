// An environment variable set (or unset) for the life of the object, then restored.
// Not thread-safe: set it before any thread reads the environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

// `./dev` marks each run of the suite and of the benchmarks with a value of its own in
// PELQUIN_RUN_MARK, which every process of the run inherits, and afterwards looks for any
// process that still carries it. An environment made from scratch for a child must carry
// it too: this is `environment` with the mark of this process added, if it has one.
std::vector<std::string> withRunMark(std::vector<std::string> environment);

}  // namespace pelquin::test
