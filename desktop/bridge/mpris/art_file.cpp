/*
 * Turns an art URL into a local path and reads the file there. artFilePath parses the URL with
 * uriparser, turns away what is not a plain URL of a local file and decodes the rest into the path
 * readArtFile takes. A refusal comes back as a NotAFile, which describe puts into words.
 */
#include "desktop/bridge/mpris/art_file.h"

#include <uriparser/Uri.h>

#include <cerrno>
#include <cstring>

#include "common/file_read.h"

namespace bridge::mpris {

namespace {

std::string_view text(const UriTextRangeA& range) {
  // uriparser marks an absent part with null ends; it reads as empty here.
  if (!range.first || !range.afterLast) return {};
  return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because strncasecmp gets one length for both, and a view has no
  // terminator to stop at.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The parsed ranges point into the caller's string, which must outlive this object. It is not
// copyable, since two copies would free the same members.
struct ParsedUri {
  UriUriA uri{};
  bool parsed = false;
  explicit ParsedUri(const std::string& url) {
    const char* errorAt = nullptr;
    parsed = uriParseSingleUriA(&uri, url.c_str(), &errorAt) == URI_SUCCESS;
  }
  ~ParsedUri() {
    if (parsed) uriFreeUriMembersA(&uri);
  }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
};

// "/" and each segment percent-decoded ('+' stays: it is no space in a path).
std::string decodedPath(const UriPathSegmentA* segment) {
  std::string path;
  for (; segment; segment = segment->next) {
    std::string part(text(segment->text));
    // Decoding only ever shortens the text, so it works in place and returns the new end:
    // "My%20Song" goes from 9 characters to 7.
    const char* end = uriUnescapeInPlaceA(part.data());
    part.resize(static_cast<std::size_t>(end - part.data()));
    path += '/';
    path += part;
  }
  return path;
}

}  // namespace

std::variant<std::string, NotAFile> artFilePath(std::string_view url) {
  std::string owned(url);
  ParsedUri parsed(owned);
  if (!parsed.parsed) return NotAFile::NotAUrl;
  const UriUriA& uri = parsed.uri;
  if (!equalsIgnoringCase(text(uri.scheme), "file")) {
    // "cover.png" has no scheme and is no URL; "http:" has one, but not one that is followed.
    return text(uri.scheme).empty() ? NotAFile::NotAUrl : NotAFile::OtherScheme;
  }
  std::string_view host = text(uri.hostText);
  if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return NotAFile::OtherHost;
  // A decoded NUL would end the path early, naming another file than the URL.
  // "file:" then "/": a path from the root, with or without an authority before it.
  bool fromRoot = owned.size() > 5 && owned[5] == '/';
  if (!fromRoot || !uri.pathHead || owned.find("%00") != std::string::npos || !text(uri.query).empty() ||
      !text(uri.fragment).empty())
    return NotAFile::NotAUrl;
  return decodedPath(uri.pathHead);
}

std::variant<std::vector<std::uint8_t>, std::string> readArtFile(const std::string& path) {
  auto [bytes, why] = sim::readRegularFile(path, kMaxArtBytes);
  // `why` is 0 or a positive errno.
  switch (why) {
    case 0: return std::move(bytes);
    case EISDIR: return std::string("mpris:artUrl names a folder, not a file");
    case EINVAL: return std::string("mpris:artUrl names no regular file (a FIFO, a device, a socket)");
    case EFBIG: return std::string("mpris:artUrl names a file larger than 16 MiB");
    default: return std::string("mpris:artUrl names a file that cannot be read: ") + std::strerror(why);
  }
}

std::string_view describe(NotAFile why) {
  switch (why) {
    case NotAFile::OtherScheme:
      return "mpris:artUrl is not a file:// URL (the bridge reads local files only)";
    case NotAFile::OtherHost: return "mpris:artUrl is a file:// URL of another host";
    case NotAFile::NotAUrl: break;
  }
  return "mpris:artUrl is not a file:// URL it can read";
}

}  // namespace bridge::mpris
