/*
 * Keeps a variable's earlier value from construction to destruction, with an empty optional
 * standing for "was not set", so restoring unsets it again. The two-argument constructor delegates
 * first, so the old value is saved before the new one overwrites it.
 */
#include "tests/support/environment.h"

#include <cstdlib>

namespace pelquin::test {

namespace {
void assign(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}
}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : ScopedEnv(std::move(name)) {
  assign(name_, value);
}

ScopedEnv::ScopedEnv(std::string name) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
}

ScopedEnv::~ScopedEnv() { assign(name_, previous_); }

}  // namespace pelquin::test
