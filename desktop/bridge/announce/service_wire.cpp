/*
 * Builds each message's dictionary and passes it to one helper, which looks the center up by name
 * and drops the message when there is none. The result of the send is ignored, so callers learn
 * nothing about delivery and have to send again if a listener may have missed it.
 */
#include "desktop/bridge/announce/service_wire.h"

#include "desktop/shared/names.h"
#include "platform/appsupport/messaging_center.h"
#include "platform/foundation/foundation.h"
#include "platform/rocketbootstrap/rocketbootstrap.h"
#include "platform/runtime/message.h"

namespace bridge {

namespace {

using namespace objc::literals;

// A handle on the service's center, obtained afresh for every message as the library
// does; null when the platform has no such class.
objc::Id serviceCenter() {
  Class cls = objc_getClass(appsupport::kClassName);
  if (!cls) return nullptr;
  objc::Id center =
      objc::send<objc::Id>(cls, "centerNamed:"_sel, NSString::make(ctl::kServiceIdentifier).get());
  // Applied before the handle is used to send, and again for each message, because every call gets
  // its own handle.
  if (center) rocketbootstrap_distributedmessagingcenter_apply(center);
  return center;
}

void sendToService(const std::string& name, NSDictionary* payload) {
  objc::Id center = serviceCenter();
  if (center) objc::send<bool>(center, "sendMessageName:userInfo:"_sel, NSString::make(name).get(), payload);
}

objc::Ref<NSDictionary> metadataOf(const NextTrack& track) {
  auto metadata = NSMutableDictionary::make();
  metadata->setObject(NSString::make(track.title), NSString::make("title"));
  metadata->setObject(NSString::make(track.subtitle), NSString::make("subtitle"));
  // The test is for presence, not size: a picture that is present but empty still reaches this
  // call.
  if (track.artwork) metadata->setObject(NSData::make(*track.artwork), NSString::make("artwork"));
  return metadata;
}

}  // namespace

void sendRegistration(std::string_view app) {
  sendToService(ctl::registerAppMessage(),
                NSDictionary::withObject(NSString::make(app), NSString::make("app").get()));
}

void sendNextTrack(std::string_view app, const NextTrack* track) {
  auto payload = NSMutableDictionary::make();
  payload->setObject(NSString::make(app), NSString::make("app"));
  // Only a null track leaves the metadata out; a track with an empty title still counts as a next
  // one.
  if (track) payload->setObject(metadataOf(*track), NSString::make("metadata"));
  sendToService(ctl::nextTrackMessage(), payload);
}

}  // namespace bridge
