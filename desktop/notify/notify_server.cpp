/*
 * Follows the owner of the notification server's name and keeps that owner's capabilities. A
 * change of owner goes through ownerIs, which raises the generation, reports the old owner
 * replaced and asks the new one with ask; onCapabilities stores the answer. A question that ends,
 * answered or not, is followed by the settled event, which is when held notifications can go out.
 * Signals from the server pass fromOwner before they reach the events. The callbacks get `this` as
 * userdata, so the object must stay at one address while its slots live.
 */
#include "desktop/notify/notify_server.h"

#include <string.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>

#include "desktop/shared/command_line.h"

namespace ctl {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSpawnErrors = "org.freedesktop.DBus.Error.Spawn.";
// Long enough for a server the bus starts; a server that never answers gets escaped
// text and no actions, and is asked again with the next announcement.
constexpr std::chrono::microseconds kCapabilitiesDeadline = 3s;

// The number that ends `text` ("Process … received signal 5"), if it ends with one.
std::optional<int> trailingNumber(std::string_view text) {
  // For "received signal 5" the last non-digit is the space, so the number starts right after it;
  // text that is all digits starts at 0.
  auto digits = text.find_last_not_of("0123456789");
  digits = digits == std::string_view::npos ? 0 : digits + 1;
  int number = 0;
  auto [end, ec] = std::from_chars(text.data() + digits, text.data() + text.size(), number);
  // No digits at the end, or a number too large for int, gives nothing, and the caller keeps the
  // bus's own words.
  if (digits == text.size() || ec != std::errc()) return std::nullopt;
  return number;
}

std::string spawnFailure(std::string_view name, std::string_view message) {
  std::string why(message);
  if (name.ends_with(".ChildSignaled")) {
    if (auto signal = trailingNumber(message))
      why = "the bus started it and it was killed by signal " + std::to_string(*signal) + " (" +
            sigdescr_np(*signal) + ")";
  } else if (name.ends_with(".ChildExited")) {
    if (auto status = trailingNumber(message))
      why = "the bus started it and it exited with status " + std::to_string(*status);
  }
  return "the notification server could not start: " + why;
}

void addWatch(sd_bus* bus, sim::BusSlotPtr& slot, const char* member, sd_bus_message_handler_t handler,
              void* userdata) {
  sd_bus_slot* raw = nullptr;
  // The null sender lets signals from every connection match; the handlers sort them out with
  // fromOwner, as the owner changes while the watch stays.
  int r = sd_bus_match_signal(bus, &raw, nullptr, kNotificationsPath, kNotificationsInterface, member,
                              handler, userdata);
  if (r < 0)
    throw ToolError(std::string("--notify: cannot watch the notification server: ") + std::strerror(-r));
  slot.reset(raw);
}

}  // namespace

// Goes from the particular errors to the general: spawn failures, no server, no reply, then the
// error's own message. Without a message the error's name serves, and without that the word
// "error", so the line is never empty.
std::string describeServerError(const sd_bus_error& error) {
  std::string_view name = error.name ? error.name : "";
  std::string_view message = error.message ? error.message : "";
  if (name.starts_with(kSpawnErrors)) return spawnFailure(name, message);
  if (name == SD_BUS_ERROR_SERVICE_UNKNOWN || name == SD_BUS_ERROR_NAME_HAS_NO_OWNER)
    return "no notification server is running (" + std::string(message) + ")";
  if (name == SD_BUS_ERROR_NO_REPLY || name == SD_BUS_ERROR_TIMEOUT)
    return "the notification server did not answer in time";
  if (message.empty()) return name.empty() ? "error" : std::string(name);
  return std::string(message);
}

NotificationServer::NotificationServer(sd_bus* bus, Events events) : bus_(bus), events_(std::move(events)) {
  sd_bus_slot* raw = nullptr;
  std::string rule = std::string(
                         "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                         "member='NameOwnerChanged',arg0='") +
                     kNotificationsName + "'";
  // The arg0 condition has the bus send owner changes of this one name, so onOwnerChanged need not
  // compare names.
  if (int r = sd_bus_add_match(bus_, &raw, rule.c_str(), onOwnerChanged, this); r < 0)
    throw ToolError(std::string("--notify: cannot watch the notification server: ") + std::strerror(-r));
  ownerWatch_.reset(raw);
  addWatch(bus_, actionWatch_, "ActionInvoked", onActionInvoked, this);
  addWatch(bus_, closedWatch_, "NotificationClosed", onClosed, this);
  // After the watch, so that a change after this answer is heard as a signal.
  raw = nullptr;
  // When this cannot be sent, `owner_` stays empty and fromOwner refuses signals until an owner
  // change arrives.
  if (sd_bus_call_method_async(bus_, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetNameOwner", onOwner, this, "s",
                               kNotificationsName) >= 0)
    ownerQuestion_.reset(raw);
  ask();
}

void NotificationServer::askIfUnknown() {
  if (state_ == State::Unknown) ask();
}

void NotificationServer::ask() {
  state_ = State::Asking;
  sim::BusMessagePtr call;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &raw, kNotificationsName, kNotificationsPath,
                                         kNotificationsInterface, "GetCapabilities");
  // Owned from here on, so the message is released whether or not the call goes out.
  call.reset(raw);
  sd_bus_slot* slot = nullptr;
  // The timeout is in microseconds: 3 s is passed as 3000000.
  if (r >= 0) r = sd_bus_call_async(bus_, &slot, raw, onCapabilities, this, kCapabilitiesDeadline.count());
  // A question still in flight is dropped with its slot: only the latest owner's answer counts.
  capabilitiesQuestion_.reset(r >= 0 ? slot : nullptr);
  if (r < 0) {
    // Nothing went out, so no reply will come to settle the question; the events fire here, before
    // ask returns. The state is set first so that settled() is already true for them.
    state_ = State::Unknown;
    events_.failed(std::strerror(-r));
    events_.settled();
  }
}

void NotificationServer::ownerIs(std::string owner) {
  // A repeat of the known owner must not raise the generation, which would make replies in flight
  // stale and the ids it gave void.
  if (owner == owner_) return;
  owner_ = std::move(owner);
  // Raised before the event, so that its handler already sees the new generation.
  ++generation_;
  events_.replaced();
  if (owner_.empty()) {
    // The name is free. The pending question is dropped, so settled has to be reported here, and
    // no new one is sent, as that could make the bus start a server.
    capabilitiesQuestion_.reset();
    state_ = State::Unknown;
    events_.settled();
  } else {
    ask();
  }
}

bool NotificationServer::fromOwner(sd_bus_message* m) const {
  const char* sender = sd_bus_message_get_sender(m);
  // `owner_` is a unique connection name, such as ":1.42", and so is the sender, so the two
  // compare directly. With no known owner nothing passes.
  return !owner_.empty() && sender && owner_ == sender;
}

int NotificationServer::onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char *name = nullptr, *from = nullptr, *to = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &from, &to) < 0) return 0;
  // `to` is empty when the name was given up without a successor.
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
  // Cleared before the reply is looked at, so that a failed answer does not leave an earlier
  // server's abilities in force.
  self.bodyMarkup_ = self.actions_ = false;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    self.state_ = State::Unknown;
    self.events_.failed(describeServerError(*error));
  } else if (sd_bus_message_enter_container(reply, 'a', "s") < 0) {
    // Not known to show plain text, then.
    self.state_ = State::Unknown;
    self.events_.failed("the notification server's capabilities are not a list of names");
  } else {
    self.state_ = State::Known;
    const char* name = nullptr;
    // The read gives 0 at the end of the array and a negative errno on failure; both end the loop.
    // Names other than these two are passed over.
    while (sd_bus_message_read(reply, "s", &name) > 0) {
      self.bodyMarkup_ |= std::string_view(name) == "body-markup";
      self.actions_ |= std::string_view(name) == "actions";
    }
  }
  // Last, so that the handler sees the final state and flags when it sends what waited.
  self.events_.settled();
  return 0;
}

int NotificationServer::onActionInvoked(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto& self = *static_cast<NotificationServer*>(userdata);
  std::uint32_t id = 0;
  const char* action = nullptr;
  // `action` points into the signal's message, so the handler must copy it to keep it beyond the
  // call.
  if (self.fromOwner(m) && sd_bus_message_read(m, "us", &id, &action) >= 0)
    self.events_.actionInvoked(id, action);
  return 0;
}

int NotificationServer::onClosed(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto& self = *static_cast<NotificationServer*>(userdata);
  std::uint32_t id = 0, reason = 0;
  // The reason is read to match the signal's signature and goes no further.
  if (self.fromOwner(m) && sd_bus_message_read(m, "uu", &id, &reason) >= 0) self.events_.closed(id);
  return 0;
}

}  // namespace ctl
