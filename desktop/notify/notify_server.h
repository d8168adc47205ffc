// The desktop's notification server as pelquinctl listen --notify sees it: who owns
// org.freedesktop.Notifications now, what that owner can do, its signals, taken only
// from that owner, and whether calls may go out to it now.
//
// The capabilities are asked of every new owner, so that a server replaced by another
// (or started later by the bus) is described by its own answer; until one is known the
// text is escaped as for a markup server and no actions are offered.
//
// No calls go out while a question waits, after the bus failed to start a server (until
// the wait of start_backoff.h ends, or a server takes the name), or while none runs
// (until the next announcement, or a server takes the name). What was not shown then is
// kept by the notifier and offered when calls may go out again.
//
// Lives on the main run loop, which dispatches the connection it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <systemd/sd-bus.h>

#include "common/bus_ptr.h"
#include "desktop/notify/start_backoff.h"

namespace ctl {

inline constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
inline constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";

class NotificationServer {
public:
  struct Events {
    std::function<void()> settled;  // a question ended, or a server came: see ready()
    // The owner changed: the old one's ids mean nothing. When there was an old one, the
    // notifier drops the calls that wait on it, which it will never answer, and says
    // whether there were any; calls made while nobody had the name wait on the bus for
    // the server it starts, and go to it.
    std::function<bool(bool hadOwner)> replaced;
    std::function<void(std::uint32_t id, std::string_view action)> actionInvoked;
    std::function<void(std::uint32_t id)> closed;
    std::function<void(const std::string& why)> failed;
  };

  // Watches the name on `bus` (attached to an sd-event loop) and asks for the
  // capabilities (which may make the bus start a server). Throws ToolError when the watch
  // cannot be set up.
  NotificationServer(sd_bus* bus, Events events);

  // A new announcement: asks again when the last question failed for want of a server; a
  // question in flight, or a wait after a failed start, is left alone.
  void askIfUnknown();
  // Calls may go out now.
  bool ready() const { return state_ == State::Unknown || state_ == State::Known; }
  // True unless the current server said it shows bodies as plain text.
  bool readsMarkup() const { return state_ != State::Known || bodyMarkup_; }
  bool offersActions() const { return state_ == State::Known && actions_; }
  // A call of the notifier's failed after `waited` (`reply` is an error): said as it should
  // be. True when what it carried was not shown, so that it is kept for when calls may go
  // out again.
  bool callFailed(sd_bus_message* reply, std::chrono::steady_clock::duration waited);

private:
  enum class State { Unknown, Asking, Known, Resting, Absent };

  void ask();
  void ownerIs(std::string owner);
  bool fromOwner(sd_bus_message* m) const;
  static int onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*);
  static int onOwner(sd_bus_message* reply, void* userdata, sd_bus_error*);
  static int onCapabilities(sd_bus_message* reply, void* userdata, sd_bus_error*);
  static int onActionInvoked(sd_bus_message* m, void* userdata, sd_bus_error*);
  static int onClosed(sd_bus_message* m, void* userdata, sd_bus_error*);

  sd_bus* bus_;
  Events events_;
  std::string owner_;  // the unique name that owns the server's name; empty when none
  State state_ = State::Unknown;
  bool bodyMarkup_ = false;
  bool actions_ = false;
  std::chrono::steady_clock::time_point askedAt_;
  StartBackoff backoff_;
  sim::BusSlotPtr ownerWatch_, actionWatch_, closedWatch_, ownerQuestion_, capabilitiesQuestion_;
};

}  // namespace ctl
