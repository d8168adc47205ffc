// listen --notify: each next-track announcement the service receives shown as a desktop
// notification (org.freedesktop.Notifications), where a person looks, as the service on
// a device puts the next track in front of the user.
//
//   app name  "pelquinctl"
//   summary   "Up next"
//   body      the title, and the album artist on a line of its own; "Nothing is next"
//             when the app's queue has run out
//   hints     image-data: the artwork's pixels (RGBA), when the announcement has a PNG
//
// Each app has one notification: the next announcement replaces it. A server that is
// missing or fails is reported once on standard error; listening goes on, and later
// announcements are offered to it again (it may have started meanwhile).
//
// Lives on the main run loop, which dispatches its connection: use it there only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "sim/common/bus_ptr.h"
#include "sim/ctl/received.h"

namespace ctl {

class DesktopNotifier : public MessageSink {
public:
  // Opens a connection of its own to the session bus. Throws ToolError when it cannot.
  DesktopNotifier();
  ~DesktopNotifier() override;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Shows a next-track announcement; a registration shows nothing.
  void received(const Received& message) override;
  void notUnderstood(const NotUnderstood&) override {}

  // What one notification shows, kept until it can be sent.
  struct Content {
    std::string summary, title, albumArtist;
    bool nothingNext = false;
    int width = 0, height = 0;  // of `rgba`; 0 when there is no artwork
    std::vector<std::uint8_t> rgba;
  };

private:
  // One app's notification: the server's id for it, whether a call is in flight, and
  // the latest content that waits for that call's reply (so that a replacement never
  // goes out before the id it replaces is known).
  struct AppNotification {
    DesktopNotifier* owner = nullptr;
    std::uint32_t id = 0;
    bool inFlight = false;
    std::optional<Content> waiting;
  };
  // Whether the server reads markup in bodies, asked before the first notification and
  // again after the server could not be asked.
  enum class Capabilities { Unknown, Asking, Known };

  void askCapabilities();
  void send(AppNotification& app, const Content& content);
  void sendWaiting();
  void failed(const std::string& reason);
  static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
  static int onCapabilities(sd_bus_message* reply, void* userdata, sd_bus_error* error);

  sim::BusPtr connection_;
  sd_bus* bus_ = nullptr;  // connection_'s
  Capabilities capabilities_ = Capabilities::Unknown;
  bool bodyMarkup_ = false;  // text in bodies is escaped
  bool reported_ = false;
  std::map<std::string, AppNotification> apps_;
};

}  // namespace ctl
