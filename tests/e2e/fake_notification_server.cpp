/*
 * Plays a notification server over sd-bus on one thread, where serve() alternates between work
 * queued by the test's thread and messages from the bus. While that thread runs, it alone uses the
 * connection: the signalling methods and releaseName() hand it closures through run(), which wakes
 * it with an eventfd. Notify calls go from onNotify() through calls_ to nextCall(). The mutex
 * guards what both threads touch, and the destructor stops and joins the thread before the
 * connection goes.
 */
#include "tests/e2e/fake_notification_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <stdexcept>

#include <systemd/sd-bus.h>

namespace e2e {

namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Reads an array at the message's current position and moves past it, so calls must follow the
// order of the arguments. The strings are copied because sd-bus hands out pointers into the
// message. An array that cannot be entered gives an empty list.
std::vector<std::string> readStrings(sd_bus_message* m) {
  std::vector<std::string> out;
  if (sd_bus_message_enter_container(m, 'a', "s") < 0) return out;
  const char* s = nullptr;
  while (sd_bus_message_read(m, "s", &s) > 0) out.emplace_back(s);
  sd_bus_message_exit_container(m);
  return out;
}

std::vector<std::string> readHintKeys(sd_bus_message* m) {
  std::vector<std::string> keys;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return keys;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(m, "s", &key);
    keys.emplace_back(key);
    // The value is not kept but must be stepped over: sd-bus refuses to leave an entry that is not
    // read to its end, and the loop would not reach the next key.
    sd_bus_message_skip(m, "v");
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return keys;
}

}  // namespace

// Owns the connection and its object. Both release calls accept null, so a constructor that throws
// halfway still cleans up through here. The vtable outlives the slot because members are destroyed
// after the destructor's body.
struct FakeNotificationServer::Bus {
  sd_bus* bus = nullptr;
  sd_bus_slot* object = nullptr;
  std::vector<sd_bus_vtable> vtable;  // the object's, which its slot reads until it goes
  ~Bus() {
    sd_bus_slot_unref(object);
    sd_bus_flush_close_unref(bus);
  }
};

FakeNotificationServer::FakeNotificationServer(const std::string& address,
                                               std::vector<std::string> capabilities, Answers answers)
    : bus_(std::make_unique<Bus>()), capabilities_(std::move(capabilities)), answers_(answers) {
  // sd-bus refuses a reply of another signature than the table's: the table says the
  // one it gives.
  auto result = [](Answer answer, const char* right) { return answer == Answer::String ? "s" : right; };
  // With Answer::String, GetCapabilities is declared to return "s" instead of "as", and Notify "s"
  // instead of "u". The other answers keep the right signature.
  bus_->vtable = {SD_BUS_VTABLE_START(0),
                  SD_BUS_METHOD("GetCapabilities", "", result(answers.capabilities, "as"), onGetCapabilities,
                                SD_BUS_VTABLE_UNPRIVILEGED),
                  SD_BUS_METHOD("GetServerInformation", "", "ssss", onGetServerInformation,
                                SD_BUS_VTABLE_UNPRIVILEGED),
                  SD_BUS_METHOD("Notify", "susssasa{sv}i", result(answers.notify, "u"), onNotify,
                                SD_BUS_VTABLE_UNPRIVILEGED),
                  SD_BUS_VTABLE_END};
  // Each step runs only if those before it succeeded, so r holds the first failure, a negative
  // errno, when it is checked at the end.
  int r = sd_bus_new(&bus_->bus);
  if (r >= 0) r = sd_bus_set_address(bus_->bus, address.c_str());
  // Makes the connection greet a bus daemon and get a unique name, without which it could not
  // request a well-known one.
  if (r >= 0) r = sd_bus_set_bus_client(bus_->bus, 1);
  if (r >= 0) r = sd_bus_start(bus_->bus);
  if (r >= 0)
    r = sd_bus_add_object_vtable(bus_->bus, &bus_->object, kPath, kInterface, bus_->vtable.data(), this);
  // Requested after the object is added, so whoever sees the name finds its methods. With no
  // flags, a name that already has an owner is an error, not a place in the queue.
  if (r >= 0) r = sd_bus_request_name(bus_->bus, "org.freedesktop.Notifications", 0);
  if (r < 0) throw std::runtime_error(std::string("fake notification server: ") + std::strerror(-r));
  // Nonblocking, because serve() reads it after each poll, even when only the bus or the timeout
  // ended the wait.
  wakeup_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { serve(); });
}

int FakeNotificationServer::onGetCapabilities(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto& self = *static_cast<FakeNotificationServer*>(userdata);
  {
    std::lock_guard lock(self.mutex_);
    ++self.capabilityQuestions_;
  }
  // Unanswered: a handler that returns without a reply sends none.
  if (self.answers_.capabilities == Answer::None) return 1;
  if (self.answers_.capabilities == Answer::String) return sd_bus_reply_method_return(m, "s", "body");
  sd_bus_message* reply = nullptr;
  // The list's length is known only at run time, so the reply is built by hand. The unref below
  // runs on failure too and accepts null.
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "s");
  for (const auto& c : self.capabilities_)
    if (r >= 0) r = sd_bus_message_append(reply, "s", c.c_str());
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int FakeNotificationServer::onGetServerInformation(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "ssss", "fake", "pelquin tests", "1", "1.2");
}

// Records the call and wakes nextCall() before answering, so the test sees calls that are never
// answered, and may see one before its client has the reply.
int FakeNotificationServer::onNotify(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto& self = *static_cast<FakeNotificationServer*>(userdata);
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  Call call{};
  int r = sd_bus_message_read(m, "susss", &app, &call.replaces, &icon, &summary, &body);
  if (r < 0) return r;
  call.summary = summary;
  call.body = body;
  call.actions = readStrings(m);
  call.hintKeys = readHintKeys(m);
  {
    std::lock_guard lock(self.mutex_);
    // Replacing a notification that is gone makes a new one, as desktop servers do.
    call.id = self.open_.contains(call.replaces) ? call.replaces : ++self.lastId_;
    // Ids start at 1, so a call that replaces 0 is always new. With only 1 given out and open,
    // replacing 1 keeps 1, while replacing 0 gives 2.
    self.open_.insert(call.id);
    self.lastClient_ = sd_bus_message_get_sender(m);
    self.calls_.push_back(call);
  }
  self.changed_.notify_all();
  if (self.answers_.notify == Answer::None) return 1;
  if (self.answers_.notify == Answer::NoReply)
    return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_NO_REPLY, "%s", kFakeNoReply);
  if (self.answers_.notify == Answer::String)
    return sd_bus_reply_method_return(m, "s", std::to_string(call.id).c_str());
  return sd_bus_reply_method_return(m, "u", call.id);
}

FakeNotificationServer::~FakeNotificationServer() {
  // The flag is set on the serving thread itself, so it needs no lock, and work queued earlier
  // runs first. The eventfd is closed only after the join, since the loop polls it.
  run([this] { stop_ = true; });
  thread_.join();
  close(wakeup_);
}

// Queues the work before waking the thread, so a wakeup finds it there. It does not wait: callers
// that need the work done use a promise.
void FakeNotificationServer::run(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
  }
  std::uint64_t one = 1;
  (void)!write(wakeup_, &one, sizeof one);
}

void FakeNotificationServer::serve() {
  while (!stop_) {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      // Taken out in one swap so that the work runs unlocked; closeNotification()'s closure locks
      // the same mutex and would otherwise deadlock.
      work.swap(work_);
    }
    for (auto& w : work) w();
    int r = sd_bus_process(bus_->bus, nullptr);
    // A positive result means progress was made and more may be waiting, so the loop polls only
    // once the bus has nothing left to process.
    if (r > 0) continue;
    if (r < 0) return;
    pollfd fds[2] = {{sd_bus_get_fd(bus_->bus), static_cast<short>(sd_bus_get_events(bus_->bus)), 0},
                     {wakeup_, POLLIN, 0}};
    poll(fds, 2, 100);
    // Reading resets the eventfd's counter; otherwise every later poll would return at once. A
    // write that comes after the swap above stays counted and ends the poll.
    std::uint64_t drained = 0;
    (void)!read(wakeup_, &drained, sizeof drained);
  }
}

std::optional<FakeNotificationServer::Call> FakeNotificationServer::nextCall(
    std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before waiting, so a call recorded earlier returns at once, and
  // spurious wakeups are ignored.
  if (!changed_.wait_for(lock, timeout, [this] { return !calls_.empty(); })) return std::nullopt;
  Call call = calls_.front();
  calls_.pop_front();
  return call;
}

int FakeNotificationServer::capabilityQuestions() {
  std::lock_guard lock(mutex_);
  return capabilityQuestions_;
}

void FakeNotificationServer::invokeAction(std::uint32_t id, const std::string& key) {
  // The id and key are captured by value because this returns before the closure runs.
  run([this, id, key] {
    sd_bus_emit_signal(bus_->bus, kPath, kInterface, "ActionInvoked", "us", id, key.c_str());
  });
}

void FakeNotificationServer::closeNotification(std::uint32_t id) {
  std::promise<void> heard;
  // Capturing the promise by reference is sound because this method waits for it. The id leaves
  // open_ before the signal goes, so a client that then tries to replace it gets a new one. The
  // ping's result is ignored, so a failed ping ends the wait too.
  run([this, id, &heard] {
    std::string client;
    {
      std::lock_guard lock(mutex_);
      open_.erase(id);
      client = lastClient_;
    }
    sd_bus_emit_signal(bus_->bus, kPath, kInterface, "NotificationClosed", "uu", id, 2u);
    // The client answers a ping only after it has taken every message before it.
    sd_bus_call_method(bus_->bus, client.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                       "");
    heard.set_value();
  });
  heard.get_future().wait();
}

void FakeNotificationServer::releaseName() {
  std::promise<void> released;
  run([this, &released] {
    // This call waits for the bus's reply, so the promise is set only after the bus has dealt with
    // the release. The connection itself stays open.
    sd_bus_release_name(bus_->bus, "org.freedesktop.Notifications");
    released.set_value();
  });
  released.get_future().wait();
}

}  // namespace e2e
