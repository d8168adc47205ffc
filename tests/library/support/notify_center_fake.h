// A recording Darwin notify center, for the test executables that link it: it replaces
// the platform's CFNotificationCenterGetDarwinNotifyCenter and
// CFNotificationCenterAddObserver, so that who observes what, and when, can be seen
// without a bus. Each observer is kept and logged as "observe <name>".
#pragma once

#include <string>
#include <vector>

#include "platform/corefoundation/notification_center.h"

namespace fakes {

struct Observer {
  CFNotificationCenterRef center;
  const void* token;
  CFNotificationCallback callback;
  std::string name;
  const void* object;
  long behavior;
};

std::vector<Observer> observers();
void clearObservers();
// Calls each callback observing `name`, as a delivery of that notification would.
void deliver(CFStringRef name);
// The center that CFNotificationCenterGetDarwinNotifyCenter hands out.
CFNotificationCenterRef darwinCenter();

}  // namespace fakes
