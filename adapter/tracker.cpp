#include "adapter/tracker.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

#include "adapter/host_interface.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/url.h"
#include "platform/runtime/association.h"
#include "platform/runtime/block.h"
#include "platform/runtime/message.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/image.h"
#include "service/messaging_client.h"
#include "service/vocabulary.h"

namespace {

// Its address is the association key; never written.
const char lastSentTrackKey = 0;

// Filled by the first lookup that finds the class; racing fills store the same value.
std::atomic<Class> operationSequenceClass{nullptr};

SEL sel(const char* name) { return sel_registerName(name); }

objc::Id ask(id receiver, const char* selector) { return objc::send<objc::Id>(receiver, sel(selector)); }

Class operationSequence() {
  Class cls = operationSequenceClass.load(std::memory_order_acquire);
  if (!cls) {
    cls = objc_getClass("GPMOperationSequence");
    if (cls) operationSequenceClass.store(cls, std::memory_order_release);
  }
  return cls;
}

// currentTrackIndex + 1 when `tracks` holds an element there. The host's hasNext is not
// trusted for this: reading past the end raises, and on a device takes the app down.
std::optional<std::int64_t> nextIndex(id tracks, std::int64_t current) {
  if (current < 0 || current == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  std::int64_t next = current + 1;
  if (next >= objc::send<std::int64_t>(tracks, sel("count"))) return std::nullopt;
  return next;
}

// The queue's entry after the current one, asked in the host's order: hasNext, tracks,
// currentTrackIndex.
objc::Id nextTrack(id manager) {
  if (!objc::send<bool>(manager, sel("hasNext"))) return nullptr;
  objc::Id tracks = ask(manager, "tracks");
  std::optional<std::int64_t> index = nextIndex(tracks, objc::send<std::int64_t>(manager, sel("currentTrackIndex")));
  return index ? objc::send<objc::Id>(tracks, sel("objectAtIndex:"), *index) : nullptr;
}

void announce(id manager, id track, id image) {
  objc::Id metadata = objc::send<objc::Id>(manager, sel("serializeTrack:image:"), track, image);
  // Anything but a dictionary would make the send raise.
  if (metadata && !objc::isKindOf(metadata, NSDictionary::classObject())) return;
  sendNextTrackMetadata(static_cast<NSDictionary*>(metadata.get()));
}

// A fetch that finishes after the queue has moved on must not announce a track that is
// no longer next.
void announceIfStillNext(id manager, id track, id image) {
  if (ask(manager, "lastSentTrack").get() != track) return;
  announce(manager, track, image);
}

void requestArtwork(id manager, const objc::Id& track) {
  objc::Ref<NSURL> url = NSURL::URLWithString(asString(ask(track, "albumArtURLString")));
  objc::Id fetcher = getImageFetcher();
  if (!fetcher) {
    announce(manager, track, nullptr);
    return;
  }
  objc::Id sequence = ask(operationSequence(), "new");
  // Holds the track and the queue manager until the fetcher lets go of it.
  auto completion = objc::makeBlock<id>([manager = objc::Id(manager), track](id image) {
    announceIfStillNext(manager, track, image);
  });
  objc::send<objc::Id>(fetcher, sel("fetchImageWithURL:size:quality:operationSequence:completionHandler:"),
                       url.get(), CGSize{60.0, 60.0}, std::int64_t{1}, sequence.get(), completion.get());
}

void storeText(NSMutableDictionary* dictionary, NSString* key, const objc::Id& value) {
  if (asString(value)) dictionary->setObject(value, key);
}

}  // namespace

namespace tracker {

objc::Id lastSentTrack(id self, SEL) { return objc_getAssociatedObject(self, &lastSentTrackKey); }

void setLastSentTrack(id self, SEL, id track) {
  objc_setAssociatedObject(self, &lastSentTrackKey, track, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
}

void fetchPelquin(id self, SEL) {
  objc::Id next = nextTrack(self);
  if (!next) {
    objc::send(self, sel("setLastSentTrack:"), nullptr);
    sendNextTrackMetadata(nullptr);
    return;
  }
  objc::Id last = ask(self, "lastSentTrack");
  if (objc::send<bool>(next, sel("isEqual:"), last.get())) return;
  // Stored before the fetch, so a queue change during it already sees the new track.
  objc::send(self, sel("setLastSentTrack:"), next.get());
  requestArtwork(self, next);
}

objc::Id serializeTrackImage(id, SEL, id track, id image) {
  auto metadata = NSMutableDictionary::make();
  storeText(metadata, kTitle, ask(track, "title"));
  storeText(metadata, kSubtitle, ask(track, "albumArtistString"));
  if (image)
    if (objc::Ref<NSData> png = UIImagePNGRepresentation(image)) metadata->setObject(png, kArtwork);
  return metadata;
}

void manuallyUpdate(id self, SEL) {
  objc::send(self, sel("setLastSentTrack:"), nullptr);
  objc::send(self, sel("fetchPelquin"));
}

void skipNext(id self, SEL) {
  if (!objc::send<bool>(self, sel("hasNext"))) return;
  objc::Id tracks = ask(self, "tracks");
  std::optional<std::int64_t> index = nextIndex(tracks, objc::send<std::int64_t>(self, sel("currentTrackIndex")));
  if (index) objc::send(self, sel("removeTrackAtIndex:"), *index);
}

}  // namespace tracker
