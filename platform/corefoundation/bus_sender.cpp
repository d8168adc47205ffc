#include "platform/corefoundation/bus_sender.h"


namespace corefoundation::bus {

namespace {

enum class Owner { Present, Absent, Unknown };

// One thread's connection for sending, opened at its first send and closed when the
// thread ends; only that thread touches it.
class SendConnection {
public:
  bool send(Deadline deadline, const MessageMaker& make, const char* destination) {
    // A connection kept from earlier sends may have lost its daemon since (a restart):
    // that shows only when it is used, and then a new one gets the one retry.
    bool reused = bus_ != nullptr;
    Outcome outcome = send_once(deadline, make, destination);
    if (outcome == Outcome::Broken && reused) outcome = send_once(deadline, make, destination);
    return outcome == Outcome::Sent;
  }

private:
  enum class Outcome { Sent, NotSent, Broken };

  Outcome send_once(Deadline deadline, const MessageMaker& make, const char* destination) {
    if (!bus_) bus_ = openSessionBus();
    if (!bus_) return Outcome::NotSent;
    Owner owner = destination ? ownerOf(destination, deadline) : Owner::Present;
    if (owner == Owner::Absent) return Outcome::NotSent;
    if (owner == Owner::Present) {
      MessagePtr message = make(bus_.get());
      if (!message) return Outcome::NotSent;
      int r = sd_bus_send(bus_.get(), message.get(), nullptr);
      if (r >= 0) r = flushBefore(bus_.get(), deadline);
      if (r >= 0) return Outcome::Sent;
    }
    bool open = sd_bus_is_open(bus_.get()) > 0;  // else the daemon went away
    bus_.reset();  // drops whatever is still queued: a stuck bus keeps nothing of ours
    return open ? Outcome::NotSent : Outcome::Broken;
  }

  Owner ownerOf(const char* name, Deadline deadline) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "NameHasOwner") < 0)
      return Owner::Unknown;
    MessagePtr call(raw);
    if (sd_bus_message_append(call.get(), "s", name) < 0) return Owner::Absent;  // not a bus name
    Owner owner = Owner::Unknown;
    int r = callBefore(bus_.get(), call.get(), deadline, [&owner](sd_bus_message* reply) {
      int has = 0;
      if (sd_bus_message_is_method_error(reply, nullptr)) {
        // The daemon refuses names that are not bus names; a local timeout is no answer.
        if (sd_bus_message_is_method_error(reply, SD_BUS_ERROR_INVALID_ARGS)) owner = Owner::Absent;
        return;
      }
      if (sd_bus_message_read(reply, "b", &has) >= 0) owner = has ? Owner::Present : Owner::Absent;
    });
    return r < 0 ? Owner::Unknown : owner;
  }

  BusPtr bus_;
};

thread_local SendConnection threadConnection;

}  // namespace

bool sendBefore(Deadline deadline, const MessageMaker& make, const char* destination) {
  return threadConnection.send(deadline, make, destination);
}

}  // namespace corefoundation::bus
