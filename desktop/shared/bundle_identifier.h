// The one rule for an app id that may name a file, a URL path, a settings key or a
// command: outside input is used for any of these only after this accepted it.
#pragma once

#include <string_view>

namespace sim {

// A bundle identifier of ASCII letters, digits, '-' and '.', not empty, not "." or "..",
// at most 255 bytes.
bool isBundleIdentifier(std::string_view id);

}  // namespace sim
