// What every source's options share: the arguments after the source's name, and the
// one way they are wrong.
#pragma once

#include <span>
#include <stdexcept>
#include <string_view>

namespace bridge {

// Bad usage: one line on standard error, exit status 2 (the units do not restart on it).
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

using Arguments = std::span<const std::string_view>;

// The value after option args[at], moving `at` to it; bad usage when there is none.
std::string_view optionValue(Arguments args, std::size_t& at);

}  // namespace bridge
