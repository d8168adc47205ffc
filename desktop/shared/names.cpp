#include "desktop/shared/names.h"

#include <array>

#include "desktop/shared/bundle_identifier.h"

namespace ctl {

namespace {

struct HostApp {
  std::string_view bundle;
  bool skipNext;
  bool manualUpdate;
};

// The per-app command names the library exports; SoundCloud has no skip.
constexpr std::array kHostApps{
    HostApp{"com.spotify.client", true, true},          HostApp{"com.apple.Music", true, true},
    HostApp{"com.deezer.Deezer", true, true},           HostApp{"com.apple.podcasts", true, true},
    HostApp{"com.google.ios.youtubemusic", true, true}, HostApp{"com.soundcloud.TouchApp", false, true},
    HostApp{"com.google.PlayMusic", true, true},        HostApp{"com.aspiro.TIDAL", true, true},
    HostApp{"com.anghami.anghami", true, true},
};

bool hasCommand(const HostApp& app, std::string_view word) {
  return word == kSkipNextWord ? app.skipNext : word == kManualUpdateWord && app.manualUpdate;
}

std::string serviceName(std::string_view suffix) {
  return std::string(kServiceIdentifier) + "/" + std::string(suffix);
}

}  // namespace

std::string listenerBusName() { return std::string(kServiceIdentifier) + ".listener"; }
std::string registerAppMessage() { return serviceName("registerApp"); }
std::string nextTrackMessage() { return serviceName("nextTrack"); }

std::optional<std::string> commandNotification(std::string_view word, std::string_view app) {
  if (word != kSkipNextWord && word != kManualUpdateWord) return std::nullopt;
  if (!sim::isBundleIdentifier(app)) return std::nullopt;
  for (const auto& known : kHostApps)
    if (known.bundle == app && !hasCommand(known, word)) return std::nullopt;
  return serviceName(std::string(word) + "/" + std::string(app));
}

std::vector<std::string> commandNotifications(std::string_view word) {
  std::vector<std::string> names;
  for (const auto& known : kHostApps)
    if (hasCommand(known, word))
      names.push_back(serviceName(std::string(word) + "/" + std::string(known.bundle)));
  return names;
}

std::string appsWithCommand(std::string_view word) {
  std::string list;
  for (auto bundle : knownApps(word)) {
    if (!list.empty()) list += ", ";
    list += bundle;
  }
  return list;
}

std::vector<std::string_view> knownApps(std::string_view word) {
  std::vector<std::string_view> apps;
  for (const auto& known : kHostApps)
    if (word.empty() || hasCommand(known, word)) apps.push_back(known.bundle);
  return apps;
}

}  // namespace ctl
