// listen --notify: each next-track announcement the service receives shown as a desktop
// notification (org.freedesktop.Notifications), where a person looks, as the service on
// a device puts the next track in front of the user. What a notification holds is in
// notify_message.h, what the server is and can do in notify_server.h.
//
// Each app has one notification: the next announcement replaces it, until the server
// says it was closed. Its Skip and default actions post the app's commands, obeyed
// only from the server's current owner and for ids that owner gave. A server that is
// missing or fails is reported on standard error (failure_report.h); listening goes on,
// and later announcements are offered to it again (it may have started meanwhile).
//
// Lives on the main run loop, which dispatches its connection: use it there only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/bus_ptr.h"
#include "desktop/notify/notify_message.h"
#include "desktop/notify/notify_server.h"
#include "desktop/sink/failure_report.h"
#include "desktop/sink/received.h"

namespace ctl {

class DesktopNotifier : public MessageSink {
public:
  struct Options {
    std::int32_t timeoutMs = -1;  // the server's own
  };

  // Opens a connection of its own to the session bus. Throws ToolError when it cannot.
  explicit DesktopNotifier(Options options);
  ~DesktopNotifier() override;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Shows a next-track announcement; a registration shows nothing.
  void received(const Received& message) override;
  void notUnderstood(const NotUnderstood&) override {}

private:
  // One app's notification: the server's id for it, whether a call is in flight, and
  // the latest content that waits for that call's reply (so that a replacement never
  // goes out before the id it replaces is known).
  struct AppNotification {
    DesktopNotifier* owner = nullptr;
    std::string app;
    std::uint32_t id = 0;
    bool inFlight = false;
    std::uint64_t sentTo = 0;  // the server generation the call in flight went to
    std::optional<NotificationContent> waiting;
  };

  static sim::BusPtr openConnection();
  NotificationServer::Events serverEvents();
  void send(AppNotification& app, const NotificationContent& content);
  void sendWaiting();
  void forgetIds();
  void actionInvoked(std::uint32_t id, std::string_view action);
  void closed(std::uint32_t id);
  static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);

  Options options_;
  sim::BusPtr connection_;
  sd_bus* bus_ = nullptr;  // connection_'s
  FailureReport report_{"notifications"};
  std::map<std::string, AppNotification> apps_;
  std::map<std::uint32_t, std::string> given_;  // the current server's ids, and each one's app
  NotificationServer server_;                   // last: its events use the rest
};

}  // namespace ctl
