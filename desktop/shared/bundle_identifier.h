// The one rule for an app id that may name a file, a URL path, a settings key or a
// command: outside input is used for any of these only after this accepted it.
#pragma once

#include <cstddef>
#include <string_view>

namespace sim {

// The longest id: its longest file, APP.artist.txt (--write-dir), must fit in a file
// name's 255 bytes, so that every id the rule takes names every file it may have.
inline constexpr std::size_t kMaxBundleIdentifierBytes = 255 - std::string_view(".artist.txt").size();

// A bundle identifier of ASCII letters, digits, '-' and '.', not empty, not "." or "..",
// at most kMaxBundleIdentifierBytes (244) bytes.
bool isBundleIdentifier(std::string_view id);

}  // namespace sim
