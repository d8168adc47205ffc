/*
 * Attaches the tracker to the host's queue manager at run time. Installation swaps two update
 * methods for wrappers and adds the tracker's functions as methods of the same class. A host
 * update then runs the saved implementation and messages the object with fetchPelquin, which leads
 * into the tracker. The saved pointers are filled in during installation and read on each wrapped
 * call.
 */
#include "adapter/queue_hooks.h"

#include <string>

#include "adapter/tracker.h"
#include "platform/foundation/format.h"
#include "platform/runtime/message.h"
#include "platform/substrate/substrate.h"

namespace {

// The host's implementations, saved once by installation and called directly.
IMP origUpdatePlayState = nullptr;
IMP origUpdateCurrentTrackAndIndex = nullptr;

using HostUpdate = void (*)(id, SEL);
using namespace objc::literals;

// The host's own work first, so the tracker reads the queue as it has just become.
void updatePlayState(id self, SEL cmd) {
  // IMP does not carry this method's signature, so the cast restores it before the call.
  reinterpret_cast<HostUpdate>(origUpdatePlayState)(self, cmd);
  objc::send(self, "fetchPelquin"_sel);
}

void updateCurrentTrackAndIndex(id self, SEL cmd) {
  reinterpret_cast<HostUpdate>(origUpdateCurrentTrackAndIndex)(self, cmd);
  objc::send(self, "fetchPelquin"_sel);
}

void hook(Class cls, const char* selector, HostUpdate replacement, IMP* previous) {
  MSHookMessageEx(cls, sel_registerName(selector), reinterpret_cast<IMP>(replacement), previous);
}

template <class F>
void add(Class cls, const char* selector, F implementation, const char* types) {
  class_addMethod(cls, sel_registerName(selector), reinterpret_cast<IMP>(implementation), types);
}

// An object type's encoding filled into `pattern`.
template <class F>
void addProperty(Class cls, const char* selector, F implementation, const char* pattern) {
  // With "@" as the encoding, "%s@:" becomes "@@:" and "v@:%s" becomes "v@:@". If formatting
  // yields nothing, the method is not added.
  const std::string object = objc::encodingOf<id>();
  if (objc::Ref<NSString> types = NSStringWithFormat(pattern, object.c_str()))
    add(cls, selector, implementation, types->str().c_str());
}

}  // namespace

void installQueueHooks() {
  Class cls = objc_getClass("MusicQueueManager");
  // The wrappers send fetchPelquin, which is added only further down, so no hooked update may run
  // before this function returns.
  hook(cls, "updatePlayState", updatePlayState, &origUpdatePlayState);
  hook(cls, "updateCurrentTrackAndIndex", updateCurrentTrackAndIndex, &origUpdateCurrentTrackAndIndex);

  // Return type first, then receiver and selector, then arguments: "@@:@@" returns an object and
  // takes two.
  add(cls, "manuallyUpdate", tracker::manuallyUpdate, "v@:");
  add(cls, "fetchPelquin", tracker::fetchPelquin, "v@:");
  add(cls, "serializeTrack:image:", tracker::serializeTrackImage, "@@:@@");
  add(cls, "skipNext", tracker::skipNext, "v@:");
  addProperty(cls, "lastSentTrack", tracker::lastSentTrack, "%s@:");
  addProperty(cls, "setLastSentTrack:", tracker::setLastSentTrack, "v@:%s");
}
