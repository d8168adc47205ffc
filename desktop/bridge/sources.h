// pelquin-bridge's sources, one a player kind, as a table of verbs: the first argument
// names the source, the rest are its options.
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

struct SourceVerb {
  std::string_view name;
  std::string_view usage;    // the options, after the source's name
  std::string_view summary;  // one line
  std::string_view details;  // what --help adds
  int (*run)(Arguments args);
};

std::span<const SourceVerb> sourceVerbs();

// Runs the bridge's event loop until SIGINT or SIGTERM; 0.
int runLoop();

// The value after option args[at], moving `at` to it; bad usage when there is none.
std::string_view optionValue(Arguments args, std::size_t& at);

}  // namespace bridge
