// The desktop's notification server as pelquinctl listen --notify sees it: who owns
// org.freedesktop.Notifications now, what that owner can do, and its signals, taken
// only from that owner.
//
// The capabilities are asked of every new owner, so that a server replaced by another
// (or started later by the bus) is described by its own answer; until one is known the
// text is escaped as for a markup server and no actions are offered.
//
// Lives on the main run loop, which dispatches the connection it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <systemd/sd-bus.h>

#include "common/bus_ptr.h"

namespace ctl {

inline constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
inline constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";

// A D-Bus error as the one line a user reads: a server that the bus could not start
// says so, and why.
std::string describeServerError(const sd_bus_error& error);

class NotificationServer {
public:
  struct Events {
    std::function<void()> settled;   // the capabilities are known, or could not be asked
    std::function<void()> replaced;  // the owner changed: the old one's ids mean nothing
    std::function<void(std::uint32_t id, std::string_view action)> actionInvoked;
    std::function<void(std::uint32_t id)> closed;
    std::function<void(const std::string& why)> failed;
  };

  // Watches the name on `bus` and asks for the capabilities (which may make the bus
  // start a server). Throws ToolError when the watch cannot be set up.
  NotificationServer(sd_bus* bus, Events events);

  // Asks again when the last question failed; a question in flight is left alone.
  void askIfUnknown();
  bool settled() const { return state_ != State::Asking; }
  // True unless the current server said it shows bodies as plain text.
  bool readsMarkup() const { return state_ != State::Known || bodyMarkup_; }
  bool offersActions() const { return state_ == State::Known && actions_; }
  // Counts owner changes: a reply to a call made before the last change is stale.
  std::uint64_t generation() const { return generation_; }

private:
  enum class State { Unknown, Asking, Known };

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
  std::uint64_t generation_ = 0;
  State state_ = State::Unknown;
  bool bodyMarkup_ = false;
  bool actions_ = false;
  sim::BusSlotPtr ownerWatch_, actionWatch_, closedWatch_, ownerQuestion_, capabilitiesQuestion_;
};

}  // namespace ctl
