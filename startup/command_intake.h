// The two command callbacks, with the Darwin notify center's callback shape. All five
// arguments are ignored; the queue manager is located afresh for every notification, and
// a notification that finds none (or one without the tracker's methods yet) does nothing.
#pragma once

#include "platform/corefoundation/notification_center.h"
#include "service/export.h"

// kGPMSkipNext: sends skipNext to getQueueManager().
PELQUIN_EXPORT void GPMSkipNext(CFNotificationCenterRef center, void* observer, CFStringRef name,
                                const void* object, CFDictionaryRef userInfo);
// kGPMManualUpdate: sends manuallyUpdate to getQueueManager().
PELQUIN_EXPORT void GPMManualUpdate(CFNotificationCenterRef center, void* observer, CFStringRef name,
                                    const void* object, CFDictionaryRef userInfo);
