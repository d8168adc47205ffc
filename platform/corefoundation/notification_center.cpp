// The Darwin notify center over D-Bus: posts go out on the process's sending connection;
// observers share one connection of their own, processed by the main run loop, with one
// arg0 match per observed name so that the daemon does the filtering.
#include "platform/corefoundation/notification_center.h"

#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/corefoundation/bus_match.h"
#include "platform/corefoundation/bus_sender.h"
#include "platform/corefoundation/run_loop.h"
#include "platform/runtime/exception.h"

struct __CFNotificationCenter {};

namespace corefoundation::darwin {

namespace {

// A post may come from the host's main thread: it must not hold it for long.
constexpr std::chrono::milliseconds kPostDeadline{50};

struct Observer {
  const void* token;
  CFNotificationCallback callback;
};

std::string matchRule(const std::string& name) {
  return std::string("type='signal',path='") + kPath + "',interface='" + kInterface + "',member='" + kSignal +
         "',arg0=" + bus::quotedMatchValue(name);
}

class ObserverTable {
public:
  static ObserverTable& shared() {
    static ObserverTable* table = new ObserverTable;  // lives as long as the process
    return *table;
  }

  // Locking: takes lock_; the subscription is made on the loop thread.
  void add(const std::string& name, Observer observer) {
    {
      std::lock_guard guard(lock_);
      observers_.emplace(name, observer);
    }
    onLoop([this, name] { subscribe(name); });
  }

private:
  static void onLoop(MainRunLoop::Callback work) { MainRunLoop::get().runOrPerform(std::move(work)); }

  // Loop thread. With no bus reachable nothing happens; a later add tries again.
  void subscribe(const std::string& name) {
    if (bus_ && sd_bus_is_open(bus_.get()) <= 0) {
      matches_.clear();  // the daemon went away: start over on a new connection
      bus_.reset();
    }
    if (!bus_) {
      if (!connect()) return;
      for (const std::string& observed : observedNames()) match(observed);
    }
    if (!matches_.contains(name)) match(name);
  }

  // Loop thread.
  bool connect() {
    bus::BusPtr bus = bus::openSessionBus();
    if (!bus) return false;
    auto* event = static_cast<sd_event*>(MainRunLoop::get().eventLoop());
    if (sd_bus_attach_event(bus.get(), event, SD_EVENT_PRIORITY_NORMAL) < 0) return false;
    bus_ = std::move(bus);
    return true;
  }

  // Loop thread. sd_bus_add_match_async: the synchronous form waits on the daemon.
  void match(const std::string& name) {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match_async(bus_.get(), &slot, matchRule(name).c_str(), onSignal, nullptr, this) >= 0)
      matches_.emplace(name, bus::SlotPtr(slot));
  }

  // Locking: takes lock_.
  std::vector<std::string> observedNames() {
    std::lock_guard guard(lock_);
    std::vector<std::string> names;
    for (auto it = observers_.begin(); it != observers_.end(); it = observers_.upper_bound(it->first))
      names.push_back(it->first);
    return names;
  }

  // Locking: takes lock_.
  std::vector<Observer> observersOf(const std::string& name) {
    std::lock_guard guard(lock_);
    std::vector<Observer> found;
    auto [first, last] = observers_.equal_range(name);
    for (auto it = first; it != last; ++it) found.push_back(it->second);
    return found;
  }

  // Loop thread; callbacks run outside the lock, and no exception may cross sd-bus.
  static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) noexcept {
    const char* text = nullptr;
    if (sd_bus_message_read(message, "s", &text) < 0 || !text) return 0;
    std::string name = text;
    std::vector<Observer> observers = static_cast<ObserverTable*>(userdata)->observersOf(name);
    try {
      objc::Ref<NSString> string = NSString::make(name);
      for (const Observer& o : observers)
        o.callback(CFNotificationCenterGetDarwinNotifyCenter(), const_cast<void*>(o.token), string.get(),
                   nullptr, nullptr);
    } catch (const std::exception& e) {
      objc::fatal(std::string("uncaught exception in a Darwin notification callback: ") + e.what());
    }
    return 0;
  }

  std::mutex lock_;
  std::multimap<std::string, Observer> observers_;  // lock_
  bus::BusPtr bus_;                                 // loop thread
  std::map<std::string, bus::SlotPtr> matches_;     // loop thread
};

bus::MessagePtr makeSignal(sd_bus* bus, const std::string& name) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_signal(bus, &raw, kPath, kInterface, kSignal) < 0) return nullptr;
  bus::MessagePtr signal(raw);
  if (sd_bus_message_append(signal.get(), "s", name.c_str()) < 0) return nullptr;
  return signal;
}

}  // namespace

}  // namespace corefoundation::darwin

CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter() {
  static __CFNotificationCenter center;
  return &center;
}

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callback, CFStringRef name, const void*,
                                     CFNotificationSuspensionBehavior) {
  if (!center || !callback || !name) return;
  corefoundation::darwin::ObserverTable::shared().add(name->str(), {observer, callback});
}

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name, const void*,
                                          CFDictionaryRef, bool) {
  if (!center || !name) return;
  using namespace corefoundation;
  std::string text = name->str();
  bus::sendBefore(bus::Clock::now() + darwin::kPostDeadline,
                  [&text](sd_bus* bus) { return darwin::makeSignal(bus, text); });
}
