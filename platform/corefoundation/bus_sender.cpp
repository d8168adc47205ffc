#include "platform/corefoundation/bus_sender.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/corefoundation/bus_match.h"

namespace corefoundation::bus {

namespace {

enum class Owner { Present, Absent, Unknown };

constexpr const char* kDaemon = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";
// Incoming messages the sender thread takes in at one go, before it looks at the socket
// again; a flood from another client cannot keep it from writing.
constexpr int kProcessedAtOnce = 64;
// How long an ending process waits for what it queued to leave.
constexpr std::chrono::milliseconds kDrainAtExit{1000};

// Counts the names that servers of this process have taken.
std::atomic<std::uint64_t> namesTaken{0};

// What the process knows of one destination's owner: asked once, then kept current by
// the daemon's NameOwnerChanged for that name. Should the daemon refuse the match, every
// send asks again.
struct OwnerWatch {
  Owner owner = Owner::Unknown;
  bool matchFailed = false;
  bool asking = false;          // a question the daemon has not answered yet
  std::uint64_t takenSeen = 0;  // namesTaken when the owner was last asked
  SlotPtr match;
  SlotPtr question;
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

// The daemon refuses names that are not bus names; any other error (a local timeout) is
// no answer, and the next send asks again.
int ownerAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* watch = static_cast<OwnerWatch*>(userdata);
  watch->asking = false;
  int has = 0;
  if (sd_bus_message_is_method_error(reply, SD_BUS_ERROR_INVALID_ARGS))
    watch->owner = Owner::Absent;
  else if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "b", &has) < 0)
    watch->owner = Owner::Unknown;
  else
    watch->owner = has ? Owner::Present : Owner::Absent;
  return 0;
}

std::string ownerChangedRule(const std::string& name) {
  return std::string("type='signal',sender='") + kDaemon + "',path='" + kDaemonPath + "',interface='" +
         kDaemon + "',member='NameOwnerChanged',arg0=" + quotedMatchValue(name);
}

// Milliseconds from now until `usec` on CLOCK_MONOTONIC (sd-bus's clock), rounded up;
// -1 for never.
int millisecondsUntil(std::uint64_t usec) {
  if (usec == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  if (usec <= nowUsec) return 0;
  std::uint64_t ms = (usec - nowUsec + 999) / 1000;
  return ms > 60000 ? 60000 : static_cast<int>(ms);
}

// An eventfd that wakes the sender thread; any thread may signal it.
class WakeUp {
public:
  WakeUp() noexcept : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~WakeUp() {
    if (fd_ >= 0) close(fd_);
  }
  WakeUp(const WakeUp&) = delete;
  WakeUp& operator=(const WakeUp&) = delete;

  int fd() const noexcept { return fd_; }
  void signal() noexcept {
    std::uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  void clear() noexcept {
    std::uint64_t count = 0;
    while (read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }

private:
  int fd_;
};

class Sender;

// One thread's turn with the process's connection: the connection and what it knows of
// owners are the holder's alone. A holder only ever works with it, never waits on it: to
// wait for the connection to change (an answer, room) it gives the turn up meanwhile. So
// waiting for the turn itself is waiting for another thread's moment of work, and has no
// deadline; the deadlines bound what waits on the daemon. (A flag under a std::mutex
// rather than a mutex held across the work, so that a holder can wait on the condition
// for a change without holding up the others.)
class Turn {
public:
  explicit Turn(Sender& sender) noexcept : sender_(sender) {}
  ~Turn() { give(); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // Takes the turn in the order the sends asked for it, so that none starves while
  // others keep sending.
  void takeInTurn();
  void take();  // ahead of the queue: the sender thread's
  void give() noexcept;
  // Gives the turn up until `ready` holds or `deadline` has passed, and takes it back;
  // whether `ready` held. `ready` runs with the turn as good as held.
  template <class Ready>
  bool waitFor(Deadline deadline, Ready&& ready);

private:
  Sender& sender_;
  bool held_ = false;
};

// The process's connection for sending, opened at its first send, and the sender thread
// that delivers what waits in its write queue. A sending thread holds the turn only to
// build and queue its message; the sender thread only to process the connection without
// waiting.
class Sender {
public:
  // Lives as long as the process: its thread may still be delivering as the process ends.
  static Sender& get() {
    static Sender* sender = new Sender;
    return *sender;
  }

  bool send(Deadline deadline, const MessageMaker& make, const char* destination) {
    if (!running_) return false;
    Turn turn(*this);
    turn.takeInTurn();
    // A connection kept from earlier sends may have lost its daemon since (a restart):
    // that may show only when it is used, and then a new one gets the one retry.
    bool reused = bus_ != nullptr;
    Outcome outcome = sendOnce(turn, deadline, make, destination);
    if (outcome == Outcome::Broken && reused) outcome = sendOnce(turn, deadline, make, destination);
    return outcome == Outcome::Sent;
  }

  // Gives what waits a moment to leave as the process ends: a program that posts once
  // and ends (a command tool) would otherwise lose a message still queued behind a slow
  // greeting.
  void drain() {
    Turn turn(*this);
    turn.takeInTurn();
    turn.waitFor(Clock::now() + kDrainAtExit,
                 [this] { return !bus_ || (queued() == 0 && sd_bus_is_ready(bus_.get()) > 0); });
  }

private:
  friend class Turn;
  enum class Outcome { Sent, NotSent, Broken };

  Sender() {
    if (wake_.fd() < 0) return;
    try {
      std::thread(&Sender::run, this).detach();
      running_ = true;
    } catch (const std::system_error&) {
      // No thread, no sends: each says false, as with no bus.
      return;
    }
    std::atexit([] { get().drain(); });
  }

  // The turn held; given up while waiting, and held again after.
  Outcome sendOnce(Turn& turn, Deadline deadline, const MessageMaker& make, const char* destination) {
    bool fresh = !bus_;
    if (fresh) {
      bus_ = openSessionBus();
      if (!bus_) return Outcome::NotSent;
      wake_.signal();  // the sender thread takes up the new connection's greeting
    }
    // What arrived since the sender thread last looked: a loaded machine may not have
    // run it since an owner came or went.
    if (takeIn() < 0) return Outcome::Broken;
    // Sent whatever the process last heard of the owner, and also when it could not hear
    // in time (a daemon that is slow to answer): the daemon delivers it if the name has an
    // owner by the time it routes the message, one that has only just appeared included,
    // and drops it otherwise.
    Owner owner = destination ? ownerOf(turn, destination, deadline) : Owner::Present;
    if (!turn.waitFor(deadline, [this] { return !bus_ || queued() < kQueueDepth; })) return Outcome::NotSent;
    if (!bus_) return Outcome::Broken;  // the daemon went away meanwhile
    MessagePtr message = make(bus_.get());
    if (!message) return Outcome::NotSent;
    if (sd_bus_send(bus_.get(), message.get(), nullptr) < 0) {
      bool open = sd_bus_is_open(bus_.get()) > 0;  // else the daemon went away
      if (!open) drop();
      return open ? Outcome::NotSent : Outcome::Broken;
    }
    message.reset();  // its references are the connection's, not to be dropped without the turn
    if (queued() > 0) wake_.signal();
    // A connection closed with something unread resets its peer's end, and the daemon
    // may then drop what it has not read of ours yet: a program that posts once and ends
    // (a command tool) must see its first message out and the daemon's greeting read.
    if (fresh)
      turn.waitFor(deadline, [this] { return !bus_ || (queued() == 0 && sd_bus_is_ready(bus_.get()) > 0); });
    return owner != Owner::Absent ? Outcome::Sent : Outcome::NotSent;
  }

  // Asked after the match was sent: the daemon takes both in order, so no change between
  // the two is missed. Asked again only when the match failed, the last question got no
  // answer, or a server of this process has taken a name since the process last heard of
  // an absence (its own announcement may still be on the way), so that a send costs no
  // round trip. Waits for an answer still to come until the deadline at most. The turn
  // held; given up while waiting, and held again after.
  Owner ownerOf(Turn& turn, const char* name, Deadline deadline) {
    std::string key(name);
    auto it = watches_.find(key);
    if (it == watches_.end()) {
      it = watches_.try_emplace(key).first;
      watchOwner(key, it->second);
    }
    OwnerWatch& watch = it->second;
    std::uint64_t taken = namesTaken.load(std::memory_order_acquire);
    bool stale = watch.owner == Owner::Absent && watch.takenSeen != taken;
    if (!watch.asking && (watch.owner == Owner::Unknown || watch.matchFailed || stale)) {
      watch.takenSeen = taken;
      askOwner(key, watch);
    }
    if (!watch.asking) return watch.owner;
    // The watch may be gone after the wait, with the connection that held it.
    auto answered = [this, &key] {
      auto found = watches_.find(key);
      return found == watches_.end() || !found->second.asking;
    };
    if (!turn.waitFor(deadline, answered)) return Owner::Unknown;
    it = watches_.find(key);
    return it == watches_.end() ? Owner::Unknown : it->second.owner;
  }

  // The turn held.
  void watchOwner(const std::string& name, OwnerWatch& watch) {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match_async(bus_.get(), &slot, ownerChangedRule(name).c_str(), ownerChanged,
                               matchInstalled, &watch) >= 0)
      watch.match.reset(slot);
    else
      watch.matchFailed = true;
  }

  // The turn held.
  void askOwner(const std::string& name, OwnerWatch& watch) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, kDaemon, kDaemonPath, kDaemon, "NameHasOwner") < 0)
      return;
    MessagePtr call(raw);
    if (sd_bus_message_append(call.get(), "s", name.c_str()) < 0) {
      watch.owner = Owner::Absent;  // not a bus name
      return;
    }
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_async(bus_.get(), &slot, call.get(), ownerAnswered, &watch, 0) < 0) return;
    watch.question.reset(slot);
    watch.asking = true;
    if (queued() > 0) wake_.signal();
  }

  // The turn held.
  std::uint64_t queued() const {
    std::uint64_t count = 0;
    return sd_bus_get_n_queued_write(bus_.get(), &count) >= 0 ? count : 0;
  }

  // Drops the connection and what waits on it: the daemon went away. The turn held.
  void drop() {
    watches_.clear();
    bus_.reset();
  }

  // Processes what the connection has ready (writes what the socket takes, reads what
  // arrived: owner changes, answers), without waiting; how many messages it took, or -1
  // when the daemon went away (the connection dropped). The turn held.
  int takeIn() {
    int r = 0, processed = 0;
    while (processed < kProcessedAtOnce && (r = sd_bus_process(bus_.get(), nullptr)) > 0) ++processed;
    if (r >= 0 && sd_bus_is_open(bus_.get()) > 0) return processed;
    drop();
    return -1;
  }

  // The sender thread: writes what is queued as the daemon takes it and takes in what
  // arrives, then wakes the sends that wait for an answer or for room.
  void run() {
    for (;;) {
      pollfd fds[2] = {{wake_.fd(), POLLIN, 0}, {-1, 0, 0}};
      int timeout = -1;
      {
        Turn turn(*this);
        turn.take();
        timeout = pump(fds[1]);
      }
      if (poll(fds, 2, timeout) > 0 && fds[0].revents) wake_.clear();
    }
  }

  // Processes the connection without waiting; what to wait for next goes to `wait`, and
  // how long at most is the result (-1: until something happens). The turn held.
  int pump(pollfd& wait) {
    if (!bus_) return -1;
    int processed = takeIn();
    if (processed < 0) return -1;
    int fd = sd_bus_get_fd(bus_.get()), events = sd_bus_get_events(bus_.get());
    if (fd < 0 || events < 0) {
      drop();
      return -1;
    }
    wait = {fd, static_cast<short>(events), 0};
    if (processed == kProcessedAtOnce) return 0;
    std::uint64_t until = UINT64_MAX;
    return sd_bus_get_timeout(bus_.get(), &until) >= 0 ? millisecondsUntil(until) : -1;
  }

  std::mutex lock_;
  std::condition_variable changed_;                  // the turn given up
  bool busy_ = false;                                // lock_: a thread holds the turn
  std::uint64_t nextTicket_ = 0, servedTicket_ = 0;  // lock_: the sends' queue for the turn
  WakeUp wake_;
  bool running_ = false;  // written once, before any send
  BusPtr bus_;            // the turn's
  // The turn's. By destination; map nodes stay put for the callbacks' userdata. Declared
  // after bus_, so the slots go before their connection.
  std::map<std::string, OwnerWatch, std::less<>> watches_;
};

void Turn::takeInTurn() {
  std::unique_lock guard(sender_.lock_);
  std::uint64_t ticket = sender_.nextTicket_++;
  sender_.changed_.wait(guard, [&] { return !sender_.busy_ && sender_.servedTicket_ == ticket; });
  ++sender_.servedTicket_;
  sender_.busy_ = held_ = true;
}

void Turn::take() {
  std::unique_lock guard(sender_.lock_);
  sender_.changed_.wait(guard, [this] { return !sender_.busy_; });
  sender_.busy_ = held_ = true;
}

void Turn::give() noexcept {
  if (!held_) return;
  {
    std::lock_guard guard(sender_.lock_);
    sender_.busy_ = held_ = false;
  }
  sender_.changed_.notify_all();
}

template <class Ready>
bool Turn::waitFor(Deadline deadline, Ready&& ready) {
  // Nothing to wait for: keeping the turn spares waking a thread that waits for it
  // (the sender thread, woken by what arrived) only to find it taken again.
  if (held_ && ready()) return true;
  give();
  std::unique_lock guard(sender_.lock_);
  bool readied = sender_.changed_.wait_until(guard, deadline, [&] { return !sender_.busy_ && ready(); });
  if (!readied) {
    sender_.changed_.wait(guard, [this] { return !sender_.busy_; });
    readied = ready();
  }
  sender_.busy_ = held_ = true;
  return readied;
}

}  // namespace

bool sendBefore(Deadline deadline, const MessageMaker& make, const char* destination) {
  return Sender::get().send(deadline, make, destination);
}

void nameTakenHere() noexcept { namesTaken.fetch_add(1, std::memory_order_release); }

}  // namespace corefoundation::bus
