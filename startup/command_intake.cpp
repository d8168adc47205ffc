#include "startup/command_intake.h"

#include "adapter/host_interface.h"
#include "platform/runtime/message.h"

namespace {

using namespace objc::literals;

// A command that arrives before the queue manager has the tracker's methods would raise
// on the notification thread; it is dropped instead.
void command(SEL selector) {
  objc::Id manager = getQueueManager();
  if (class_respondsToSelector(object_getClass(manager), selector)) objc::send(manager, selector);
}

}  // namespace

void GPMSkipNext(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef) {
  command("skipNext"_sel);
}

void GPMManualUpdate(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef) {
  command("manuallyUpdate"_sel);
}
