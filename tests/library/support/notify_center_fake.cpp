/*
 * Defines the two Core Foundation functions itself and keeps each registration in a list behind a
 * mutex. deliver() then calls the matching callbacks directly, on the caller's thread.
 */
#include "tests/library/support/notify_center_fake.h"

#include <mutex>

#include "tests/library/support/event_log.h"

namespace fakes {
namespace {

struct Observers {
  std::mutex lock;
  std::vector<Observer> all;
};

Observers& registry() {
  static Observers* o = new Observers;
  return *o;
}

// Only its address matters: it serves as the center's handle and is never read.
char centerIdentity;

}  // namespace

std::vector<Observer> observers() {
  std::lock_guard guard(registry().lock);
  return registry().all;
}

void clearObservers() {
  std::lock_guard guard(registry().lock);
  registry().all.clear();
}

void deliver(CFStringRef name) {
  // Walks a copy, so a callback may add observers without blocking on the lock; those are first
  // called at the next delivery. A null name reaches no one.
  for (const Observer& o : observers())
    if (name && o.name == name->view())
      o.callback(o.center, const_cast<void*>(o.token), name, nullptr, nullptr);
}

CFNotificationCenterRef darwinCenter() { return reinterpret_cast<CFNotificationCenterRef>(&centerIdentity); }

}  // namespace fakes

CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter() { return fakes::darwinCenter(); }

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callback, CFStringRef name, const void* object,
                                     CFNotificationSuspensionBehavior behavior) {
  // Without a callback or a name, nothing is kept or logged.
  if (!callback || !name) return;
  {
    std::lock_guard guard(fakes::registry().lock);
    fakes::registry().all.push_back(
        fakes::Observer{center, observer, callback, name->str(), object, static_cast<long>(behavior)});
  }
  fakes::record("observe " + name->str());
}
