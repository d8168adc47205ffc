// The Notify call of org.freedesktop.Notifications for one app's next track, as
// pelquinctl listen --notify sends it:
//
//   app name  "pelquinctl"
//   summary   "Up next"
//   body      the title, and the album artist on a line of its own; "Nothing is next"
//             when the app's queue has run out
//   actions   "default" (a click: the app's refresh) and "skip" ("Skip": its skip, then
//             its refresh), each where the app has that command and the server actions;
//             no Skip while nothing is next
//   hints     category "x-gnome.music", urgency low, transient; x-dunst-stack-tag and
//             x-canonical-private-synchronous naming the app, so that a server that
//             knows them replaces a notification of an earlier listener too; image-data
//             (the artwork's pixels) and image-path (the saved cover) when there are
//   timeout   --notify-timeout, or the server's own
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <systemd/sd-bus.h>

#include "desktop/sink/received.h"

namespace ctl {

// What one notification shows, kept until it can be sent.
struct NotificationContent {
  std::string app;  // as it came off the bus
  std::string title, albumArtist;
  bool nothingNext = false;
  int width = 0, height = 0;  // of `rgba`; 0 when there is no artwork
  std::vector<std::uint8_t> rgba;
  std::optional<std::string> artworkFile;  // absolute, where --artwork-dir saved it
};

NotificationContent contentOf(const Received& message);

inline constexpr std::string_view kSkipAction = "skip";
inline constexpr std::string_view kDefaultAction = "default";

struct NotifyCall {
  std::uint32_t replaces = 0;
  bool markup = true;    // the body is escaped for the server's markup
  bool actions = false;  // the server offers actions
  std::int32_t timeoutMs = -1;
};

// The body as sent: every character visible (notify_text.h), escaped when `markup`.
std::string notificationBody(const NotificationContent& content, bool markup);

// Appends Notify's arguments (susssasa{sv}i) to `m`; a negative errno when it cannot.
int appendNotify(sd_bus_message* m, const NotificationContent& content, const NotifyCall& call);

}  // namespace ctl
