#include "startup/command_intake.h"

#include "adapter/host_interface.h"
#include "platform/runtime/message.h"

namespace {

// A command that arrives before the queue manager has the tracker's methods would raise
// on the notification thread; it is dropped instead.
void command(const char* selector) {
  objc::Id manager = getQueueManager();
  SEL sel = sel_registerName(selector);
  if (class_respondsToSelector(object_getClass(manager), sel)) objc::send(manager, sel);
}

}  // namespace

void GPMSkipNext(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef) {
  command("skipNext");
}

void GPMManualUpdate(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef) {
  command("manuallyUpdate");
}
