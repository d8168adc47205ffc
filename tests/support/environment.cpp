/*
 * Saves an environment variable and later puts it back, an absent one as unset rather than empty,
 * and hands this process's run mark on to environments built by hand.
 */
#include "tests/support/environment.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace pelquin::test {

namespace {
void assign(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}
}  // namespace

// The delegated constructor has to save the old value before the body overwrites it.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : ScopedEnv(std::move(name)) {
  assign(name_, value);
}

ScopedEnv::ScopedEnv(std::string name) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
}

ScopedEnv::~ScopedEnv() { assign(name_, previous_); }

std::vector<std::string> withRunMark(std::vector<std::string> environment) {
  constexpr std::string_view kName = "PELQUIN_RUN_MARK=";
  const char* mark = std::getenv("PELQUIN_RUN_MARK");
  // The prefix ends in "=", so PELQUIN_RUN_MARK_2=x does not count; a mark already given is kept,
  // whatever its value.
  bool given = std::any_of(environment.begin(), environment.end(),
                           [&](const std::string& entry) { return entry.starts_with(kName); });
  if (mark && !given) environment.push_back(std::string(kName) + mark);
  return environment;
}

}  // namespace pelquin::test
