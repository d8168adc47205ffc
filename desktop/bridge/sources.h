// pelquin-bridge's sources, one a player kind, as a table of verbs: the first argument
// names the source, the rest are its options.
#pragma once

#include <span>
#include <string_view>

#include "desktop/bridge/options.h"

namespace bridge {

struct SourceVerb {
  std::string_view name;
  std::string_view usage;    // the options, after the source's name
  std::string_view summary;  // one line
  std::string_view details;  // what --help adds
  // Parses the options (UsageError), sets the source up, then runLoop().
  int (*run)(Arguments args);
};

std::span<const SourceVerb> sourceVerbs();

}  // namespace bridge
