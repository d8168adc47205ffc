// The Darwin notify center (CoreFoundation).
//
// A notification is a name only: the object, the payload, the suspension behaviour and
// "deliver immediately" are ignored. A post reaches every observer of that name in every
// process, the poster's own included; callbacks run on the observer's main run loop.
// Here notifications travel over D-Bus as the signal kSignal of interface kInterface on
// path kPath, whose one argument is the name; observers match on arg0, so the bus
// daemon filters. With no bus reachable, adding and posting do nothing.
//
// Post from a shell (both take the bus from DBUS_SESSION_BUS_ADDRESS):
//   busctl --user emit /org/pelquin/DarwinNotify org.pelquin.DarwinNotify Post s NAME
//   dbus-send --session --type=signal /org/pelquin/DarwinNotify org.pelquin.DarwinNotify.Post string:NAME
#pragma once

#include "platform/foundation/dictionary.h"
#include "platform/foundation/string.h"

struct __CFNotificationCenter;  // NOLINT(bugprone-reserved-identifier): the platform's own name
using CFNotificationCenterRef = __CFNotificationCenter*;
using CFStringRef = const NSString*;  // toll-free bridged
using CFDictionaryRef = const NSDictionary*;

using CFNotificationCallback = void (*)(CFNotificationCenterRef center, void* observer, CFStringRef name,
                                        const void* object, CFDictionaryRef userInfo);

enum CFNotificationSuspensionBehavior : long {
  CFNotificationSuspensionBehaviorDrop = 1,
  CFNotificationSuspensionBehaviorCoalesce = 2,
  CFNotificationSuspensionBehaviorHold = 3,
  CFNotificationSuspensionBehaviorDeliverImmediately = 4,
};

namespace corefoundation::darwin {
inline constexpr const char* kPath = "/org/pelquin/DarwinNotify";
inline constexpr const char* kInterface = "org.pelquin.DarwinNotify";
inline constexpr const char* kSignal = "Post";
}  // namespace corefoundation::darwin

PLATFORM_EXPORT CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter();
// Observers are never removed. A null callback or name adds nothing.
PLATFORM_EXPORT void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                                     CFNotificationCallback callback, CFStringRef name,
                                                     const void* object,
                                                     CFNotificationSuspensionBehavior behavior);
PLATFORM_EXPORT void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name,
                                                          const void* object, CFDictionaryRef userInfo,
                                                          bool deliverImmediately);
