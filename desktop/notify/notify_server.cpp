#include "desktop/notify/notify_server.h"

#include <cstring>

#include "desktop/notify/server_error.h"
#include "desktop/shared/command_line.h"

namespace ctl {

namespace {

using Clock = std::chrono::steady_clock;

void addWatch(sd_bus* bus, sim::BusSlotPtr& slot, const char* member, sd_bus_message_handler_t handler,
              void* userdata) {
  sd_bus_slot* raw = nullptr;
  int r = sd_bus_match_signal(bus, &raw, nullptr, kNotificationsPath, kNotificationsInterface, member,
                              handler, userdata);
  if (r < 0)
    throw ToolError(std::string("--notify: cannot watch the notification server: ") + std::strerror(-r));
  slot.reset(raw);
}

}  // namespace

NotificationServer::NotificationServer(sd_bus* bus, Events events)
    : bus_(bus), events_(std::move(events)), backoff_(sd_bus_get_event(bus), [this] { ask(); }) {
  sd_bus_slot* raw = nullptr;
  std::string rule = std::string(
                         "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                         "member='NameOwnerChanged',arg0='") +
                     kNotificationsName + "'";
  if (int r = sd_bus_add_match(bus_, &raw, rule.c_str(), onOwnerChanged, this); r < 0)
    throw ToolError(std::string("--notify: cannot watch the notification server: ") + std::strerror(-r));
  ownerWatch_.reset(raw);
  addWatch(bus_, actionWatch_, "ActionInvoked", onActionInvoked, this);
  addWatch(bus_, closedWatch_, "NotificationClosed", onClosed, this);
  // After the watch, so that a change after this answer is heard as a signal.
  raw = nullptr;
  if (sd_bus_call_method_async(bus_, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetNameOwner", onOwner, this, "s",
                               kNotificationsName) >= 0)
    ownerQuestion_.reset(raw);
  ask();
}

void NotificationServer::askIfUnknown() {
  if (state_ == State::Unknown || state_ == State::Absent) ask();
}

void NotificationServer::ask() {
  state_ = State::Asking;
  sim::BusMessagePtr call;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &raw, kNotificationsName, kNotificationsPath,
                                         kNotificationsInterface, "GetCapabilities");
  call.reset(raw);
  sd_bus_slot* slot = nullptr;
  askedAt_ = Clock::now();
  if (r >= 0)
    r = sd_bus_call_async(bus_, &slot, raw, onCapabilities, this,
                          std::chrono::microseconds(kCallDeadline).count());
  // A question still in flight is dropped with its slot: only the latest owner's answer counts.
  capabilitiesQuestion_.reset(r >= 0 ? slot : nullptr);
  if (r < 0) {
    state_ = State::Unknown;
    events_.failed(std::strerror(-r));
    events_.settled();
  }
}

bool NotificationServer::callFailed(sd_bus_message* reply, Clock::duration waited) {
  const char* sender = sd_bus_message_get_sender(reply);
  bool fromBus = sender && std::string_view(sender) == "org.freedesktop.DBus";
  ServerError read = readServerError(*sd_bus_message_get_error(reply), waited, fromBus);
  switch (read.kind) {
    case CallFailure::NotStarted: {
      bool first = false;
      if (int r = backoff_.failed(first); r < 0) {
        events_.failed(read.line + "; cannot wait to ask again: " + std::strerror(-r));
        return false;
      }
      state_ = State::Resting;
      // Said once for a server that keeps failing to start.
      if (first) events_.failed(read.line + "; asked again after a growing delay, up to a minute");
      return true;
    }
    case CallFailure::Missing:
      state_ = State::Absent;
      events_.failed(read.line);
      return true;
    case CallFailure::WentAway: events_.failed(read.line); return true;
    case CallFailure::NoAnswer:
    case CallFailure::Other: break;
  }
  events_.failed(read.line);
  return false;
}

void NotificationServer::ownerIs(std::string owner) {
  if (owner == owner_) return;
  bool questionWaited = state_ == State::Asking;
  bool hadOwner = !owner_.empty();
  owner_ = std::move(owner);
  bool callsWaited = events_.replaced(hadOwner);
  if (owner_.empty()) {
    capabilitiesQuestion_.reset();
    state_ = backoff_.waiting() ? State::Resting : State::Unknown;
    if (hadOwner && (callsWaited || questionWaited)) events_.failed("the notification server went away");
    events_.settled();
  } else {
    backoff_.over();
    ask();
  }
}

bool NotificationServer::fromOwner(sd_bus_message* m) const {
  const char* sender = sd_bus_message_get_sender(m);
  return !owner_.empty() && sender && owner_ == sender;
}

int NotificationServer::onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char *name = nullptr, *from = nullptr, *to = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &from, &to) < 0) return 0;
  static_cast<NotificationServer*>(userdata)->ownerIs(to);
  return 0;
}

int NotificationServer::onOwner(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto& self = *static_cast<NotificationServer*>(userdata);
  self.ownerQuestion_.reset();
  const char* owner = nullptr;
  if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "s", &owner) >= 0) {
    // Only the first owner comes this way; later ones come as signals. The capabilities
    // were asked already.
    self.owner_ = owner;
  }
  return 0;
}

int NotificationServer::onCapabilities(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto& self = *static_cast<NotificationServer*>(userdata);
  self.capabilitiesQuestion_.reset();
  self.bodyMarkup_ = self.actions_ = false;
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    self.state_ = State::Unknown;
    self.callFailed(reply, Clock::now() - self.askedAt_);
  } else if (sd_bus_message_enter_container(reply, 'a', "s") < 0) {
    // Not known to show plain text, then.
    self.state_ = State::Unknown;
    self.events_.failed("the notification server's capabilities are not a list of names");
  } else {
    self.state_ = State::Known;
    self.backoff_.over();
    const char* name = nullptr;
    while (sd_bus_message_read(reply, "s", &name) > 0) {
      self.bodyMarkup_ |= std::string_view(name) == "body-markup";
      self.actions_ |= std::string_view(name) == "actions";
    }
  }
  self.events_.settled();
  return 0;
}

int NotificationServer::onActionInvoked(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto& self = *static_cast<NotificationServer*>(userdata);
  std::uint32_t id = 0;
  const char* action = nullptr;
  if (self.fromOwner(m) && sd_bus_message_read(m, "us", &id, &action) >= 0)
    self.events_.actionInvoked(id, action);
  return 0;
}

int NotificationServer::onClosed(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto& self = *static_cast<NotificationServer*>(userdata);
  std::uint32_t id = 0, reason = 0;
  if (self.fromOwner(m) && sd_bus_message_read(m, "uu", &id, &reason) >= 0) self.events_.closed(id);
  return 0;
}

}  // namespace ctl
