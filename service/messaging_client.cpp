#include "service/messaging_client.h"

#include <atomic>

#include "platform/appsupport/messaging_center.h"
#include "platform/foundation/bundle.h"
#include "platform/rocketbootstrap/rocketbootstrap.h"
#include "platform/runtime/message.h"
#include "service/vocabulary.h"

namespace {

using namespace objc::literals;

// Filled by the first lookup that finds the class; racing fills store the same value.
std::atomic<Class> messagingCenterClass{nullptr};

Class messagingCenter() {
  Class cls = messagingCenterClass.load(std::memory_order_acquire);
  if (!cls) {
    cls = objc_getClass(appsupport::kClassName);
    if (cls) messagingCenterClass.store(cls, std::memory_order_release);
  }
  return cls;
}

// A handle on the service's center, prepared to cross the sandbox; null when the class
// or the handle is missing. RocketBootstrap only ever sees a handle that exists: applied
// to null it crashes a device.
objc::Id openServiceCenter() {
  objc::Id center = objc::send<objc::Id>(messagingCenter(), "centerNamed:"_sel, kServiceIdentifier);
  if (center) rocketbootstrap_distributedmessagingcenter_apply(center);
  return center;
}

objc::Ref<NSString> bundleIdentifier() {
  objc::Ref<NSBundle> bundle = NSBundle::mainBundle();
  return bundle ? bundle->bundleIdentifier() : nullptr;
}

void sendOneWay(id center, NSString* name, NSDictionary* payload) {
  objc::send<bool>(center, "sendMessageName:userInfo:"_sel, name, payload);
}

}  // namespace

void registerApp() {
  objc::Id center = openServiceCenter();
  if (!center) return;
  objc::Ref<NSString> app = bundleIdentifier();
  if (!app) return;
  sendOneWay(center, kRegisterApp, NSDictionary::withObject(app, kApp));
}

void sendNextTrackMetadata(NSDictionary* metadata) {
  objc::Id center = openServiceCenter();
  if (!center) return;
  auto payload = NSMutableDictionary::make();
  if (objc::Ref<NSString> app = bundleIdentifier()) payload->setObject(app, kApp);
  if (metadata) payload->setObject(metadata, kMetadata);
  sendOneWay(center, kNextTrackMessage, payload);
}
