#include "platform/corefoundation/bus_sender.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/corefoundation/bus_match.h"

namespace corefoundation::bus {

namespace {

enum class Owner { Present, Absent, Unknown };

constexpr const char* kDaemon = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";

// Counts the names that servers of this process have taken.
std::atomic<std::uint64_t> namesTaken{0};

// What a thread knows of one destination's owner: asked once, then kept current by the
// daemon's NameOwnerChanged for that name, which the connection takes in before every
// send, so that a send costs no round trip to the daemon. Should the daemon refuse the
// match, every send asks again.
struct OwnerWatch {
  Owner owner = Owner::Unknown;
  bool matchFailed = false;
  std::uint64_t takenSeen = 0;  // namesTaken when the owner was last asked
  SlotPtr match;
};

int ownerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
  const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) >= 0)
    static_cast<OwnerWatch*>(userdata)->owner = newOwner && *newOwner ? Owner::Present : Owner::Absent;
  return 0;
}

int matchInstalled(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    auto* watch = static_cast<OwnerWatch*>(userdata);
    watch->matchFailed = true;
    watch->owner = Owner::Unknown;
  }
  return 0;
}

std::string ownerChangedRule(const std::string& name) {
  return std::string("type='signal',sender='") + kDaemon + "',path='" + kDaemonPath + "',interface='" +
         kDaemon + "',member='NameOwnerChanged',arg0=" + quotedMatchValue(name);
}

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

  // What arrived is read before the connection closes: see send_once.
  // Bounded, so that a thread's exit never waits on the bus.
  ~SendConnection() {
    if (!bus_) return;
    for (int i = 0; i < kMaxReadAtClose && sd_bus_process(bus_.get(), nullptr) > 0; ++i) {
    }
  }

private:
  static constexpr int kMaxReadAtClose = 64;
  enum class Outcome { Sent, NotSent, Broken };

  Outcome send_once(Deadline deadline, const MessageMaker& make, const char* destination) {
    bool fresh = !bus_;
    if (fresh) bus_ = openSessionBus();
    if (!bus_) return Outcome::NotSent;
    // What arrived since the last send, owner changes included; without waiting.
    int r = 0;
    while ((r = sd_bus_process(bus_.get(), nullptr)) > 0) {
    }
    if (r >= 0) {
      // Sent whatever this thread last heard of the owner, and also when it could not
      // hear in time (a first send whose new connection is slow to open): the daemon
      // delivers it if the name has an owner by the time it routes the message, one that
      // has only just appeared included, and drops it otherwise.
      Owner owner = destination ? ownerOf(destination, deadline) : Owner::Present;
      MessagePtr message = make(bus_.get());
      if (!message) return Outcome::NotSent;
      r = sd_bus_send(bus_.get(), message.get(), nullptr);
      if (r >= 0) r = flushBefore(bus_.get(), deadline);
      // A connection closed with something unread resets its peer's end, and the daemon
      // may then drop what it has not read of ours yet. After a first send the daemon's
      // greeting may still be on the way: a program that posts once and ends (a command
      // tool) must read it before it closes. Later sends read what came first.
      if (r >= 0 && fresh) readyBefore(bus_.get(), deadline);
      if (r >= 0) return owner != Owner::Absent ? Outcome::Sent : Outcome::NotSent;
    }
    bool open = sd_bus_is_open(bus_.get()) > 0;  // else the daemon went away
    drop();
    return open ? Outcome::NotSent : Outcome::Broken;
  }

  // Drops whatever is still queued: a stuck bus keeps nothing of ours.
  void drop() {
    watches_.clear();
    bus_.reset();
  }

  Owner ownerOf(const char* name, Deadline deadline) {
    auto it = watches_.find(std::string_view(name));
    bool added = it == watches_.end();
    if (added) it = watches_.try_emplace(name).first;
    OwnerWatch& watch = it->second;
    if (added) {
      sd_bus_slot* slot = nullptr;
      if (sd_bus_add_match_async(bus_.get(), &slot, ownerChangedRule(name).c_str(), ownerChanged,
                                 matchInstalled, &watch) >= 0)
        watch.match.reset(slot);
      else
        watch.matchFailed = true;
    }
    // Asked after the match was sent: the daemon takes both in order, so no change
    // between the two is missed. Asked again only when the match failed, or when a
    // server of this process has taken a name since this thread last heard of an absence
    // (its own announcement may still be on the way), so that a send costs no round trip.
    std::uint64_t taken = namesTaken.load(std::memory_order_acquire);
    bool stale = watch.owner == Owner::Absent && watch.takenSeen != taken;
    if (watch.owner == Owner::Unknown || watch.matchFailed || stale) {
      watch.takenSeen = taken;
      watch.owner = askOwner(name, deadline);
    }
    return watch.owner;
  }

  Owner askOwner(const char* name, Deadline deadline) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, kDaemon, kDaemonPath, kDaemon, "NameHasOwner") < 0)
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
  // By destination; map nodes stay put for the signal's userdata. Declared after bus_, so
  // the match slots go before their connection.
  std::map<std::string, OwnerWatch, std::less<>> watches_;
};

thread_local SendConnection threadConnection;

}  // namespace

bool sendBefore(Deadline deadline, const MessageMaker& make, const char* destination) {
  return threadConnection.send(deadline, make, destination);
}

void nameTakenHere() noexcept { namesTaken.fetch_add(1, std::memory_order_release); }

}  // namespace corefoundation::bus
