/*
 * Derives an app id from an MPRIS bus name: the instance suffix is cut, characters outside the
 * allowed set become '-', and AppIds numbers the result when it is already held.
 */
#include "desktop/bridge/mpris/app_id.h"

#include <cctype>

#include "desktop/shared/bundle_identifier.h"

namespace bridge::mpris {

namespace {

constexpr std::string_view kInstance = ".instance";

std::size_t lengthWithoutInstance(std::string_view name) {
  std::size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  if (end == name.size() || end < kInstance.size()) return name.size();
  std::size_t start = end - kInstance.size();
  // "org.mpris.MediaPlayer2.vlc.instance42" loses its suffix, but in
  // "org.mpris.MediaPlayer2.instance42" start is 22, within the 23-character prefix, so that name
  // stays whole.
  if (name.substr(start, kInstance.size()) != kInstance || start <= kPlayerNamePrefix.size())
    return name.size();
  return start;
}

bool allowed(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

}  // namespace

std::string_view withoutInstance(std::string_view busName) {
  return busName.substr(0, lengthWithoutInstance(busName));
}

bool isPlayerName(std::string_view busName) {
  return busName.size() > kPlayerNamePrefix.size() &&
         busName.substr(0, kPlayerNamePrefix.size()) == kPlayerNamePrefix;
}

std::string baseAppId(std::string_view busName) {
  std::string id(withoutInstance(busName));
  for (char& c : id)
    if (!allowed(c)) c = '-';
  return id;
}

std::optional<std::string> AppIds::take(std::string_view busName) {
  std::string base = baseAppId(busName);
  std::string id = base;
  // With the base and "-2" held, the next player gets "-3"; a released number is given out again.
  for (int n = 2; held_.contains(id); ++n) id = base + "-" + std::to_string(n);
  if (!sim::isBundleIdentifier(id)) return std::nullopt;
  held_.insert(id);
  return id;
}

}  // namespace bridge::mpris
