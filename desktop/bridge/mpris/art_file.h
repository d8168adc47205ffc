// A track's cover as MPRIS names it (mpris:artUrl): only a file:// URL of this machine
// is followed, to a regular file of at most kMaxArtBytes read through the tree's
// bounded reader (never a FIFO, a device or a directory). Any other URL gives no cover.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bridge::mpris {

inline constexpr std::size_t kMaxArtBytes = std::size_t{16} * 1024 * 1024;

// Why a URL names no file the bridge reads.
enum class NotAFile {
  OtherScheme,  // http:, data:, …: the bridge fetches nothing
  NotAUrl,      // not a URL at all, or a file URL it cannot make a path of
  OtherHost,    // file://elsewhere/…
};

// The local path a file:// URL names (percent-decoded), or why there is none.
std::variant<std::string, NotAFile> artFilePath(std::string_view url);

// The file's bytes, or a line that says why there are none (the file is not named: a
// title or path from a player is never printed unescaped).
std::variant<std::vector<std::uint8_t>, std::string> readArtFile(const std::string& path);

// What a line says of a URL that names no file.
std::string_view describe(NotAFile why);

}  // namespace bridge::mpris
