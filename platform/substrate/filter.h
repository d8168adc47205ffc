// Private to substrate: whether a library's Filter dictionary admits this process.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/dictionary.h"

namespace substrate::detail {

// What a Filter is matched against, gathered once per loader run.
struct ProcessFacts {
  std::optional<std::string> bundleIdentifier;  // the main bundle's
  std::string executableName;                   // file name only
};

ProcessFacts currentProcessFacts();

// Bundles, Executables and Classes are each an array of strings, matched when one entry
// names this process's bundle identifier, executable or a registered class. Every key
// present must match; with Mode "Any", one matching key suffices (and one is needed).
// A key whose value is not an array matches nothing. CoreFoundationVersion is not
// consulted: the stand-in has no CoreFoundation version to compare.
bool filterAdmits(const NSDictionary& filter, const ProcessFacts& facts);

}  // namespace substrate::detail
