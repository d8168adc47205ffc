#include "adapter/tracker.h"

#include <atomic>
#include <cstdint>
#include <limits>

#include "adapter/host_interface.h"
#include "platform/foundation/array.h"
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

using namespace objc::literals;

objc::Id ask(id receiver, SEL selector) { return objc::send<objc::Id>(receiver, selector); }

Class operationSequence() {
  Class cls = operationSequenceClass.load(std::memory_order_acquire);
  if (!cls) {
    cls = objc_getClass("GPMOperationSequence");
    if (cls) operationSequenceClass.store(cls, std::memory_order_release);
  }
  return cls;
}

// The number of entries in the host's list of tracks. Foundation's own arrays are asked
// directly, as a CFArray is, without a send: this guard is the library's, not a step of
// the algorithm, and it runs on every queue change. Anything else that answers count and
// objectAtIndex: is sent count; what does not is no list, and holds no next track.
std::int64_t countOf(id tracks) {
  if (const NSArray* array = asArray(tracks)) return array->count();
  if (!tracks) return 0;
  Class cls = object_getClass(tracks);
  if (!class_respondsToSelector(cls, "count"_sel) || !class_respondsToSelector(cls, "objectAtIndex:"_sel))
    return 0;
  return objc::send<std::int64_t>(tracks, "count"_sel);
}

// What nextIndex yields when there is no entry after the current one.
constexpr std::int64_t kNoNextIndex = -1;

// currentTrackIndex + 1 when `tracks` holds an element there, else kNoNextIndex: a
// current index of -1 (nothing played yet) makes element 0 next. The host's hasNext is
// not trusted for this: reading outside the list raises, and on a device takes the app
// down. A plain integer, not an optional: this runs on every queue change, and an
// optional's flag written as a byte and read back with its value stalls the
// store-to-load forwarding.
std::int64_t nextIndex(id tracks, std::int64_t current) {
  if (current == std::numeric_limits<std::int64_t>::max()) return kNoNextIndex;
  std::int64_t next = current + 1;
  return next >= 0 && next < countOf(tracks) ? next : kNoNextIndex;
}

// The queue's entry after the current one, asked in the host's order: hasNext, tracks,
// currentTrackIndex.
objc::Id nextTrack(id manager) {
  if (!objc::send<bool>(manager, "hasNext"_sel)) return nullptr;
  objc::Id tracks = ask(manager, "tracks"_sel);
  std::int64_t index = nextIndex(tracks, objc::send<std::int64_t>(manager, "currentTrackIndex"_sel));
  return index != kNoNextIndex ? objc::send<objc::Id>(tracks, "objectAtIndex:"_sel, index) : nullptr;
}

void announce(id manager, id track, id image) {
  objc::Id metadata = objc::send<objc::Id>(manager, "serializeTrack:image:"_sel, track, image);
  // Anything but a dictionary would make the send raise.
  if (metadata && !objc::isKindOf(metadata, NSDictionary::classObject())) return;
  sendNextTrackMetadata(static_cast<NSDictionary*>(metadata.get()));
}

// A fetch that finishes after the queue has moved on must not announce a track that is
// no longer next.
void announceIfStillNext(id manager, id track, id image) {
  if (ask(manager, "lastSentTrack"_sel).get() != track) return;
  announce(manager, track, image);
}

void requestArtwork(id manager, const objc::Id& track) {
  objc::Ref<NSURL> url = NSURL::URLWithString(asString(ask(track, "albumArtURLString"_sel)));
  objc::Id fetcher = getImageFetcher();
  if (!fetcher) {
    announce(manager, track, nullptr);
    return;
  }
  objc::Id sequence = ask(operationSequence(), "new"_sel);
  // Holds the track and the queue manager until the fetcher lets go of it. The track is
  // captured as a reference of its own: captured as is, a copy of a const reference, it
  // would be const and so copied, not moved, into the block.
  auto completion = objc::makeBlock<id>([manager = objc::Id(manager), track = objc::Id(track)](id image) {
    announceIfStillNext(manager, track, image);
  });
  objc::send<objc::Id>(fetcher, "fetchImageWithURL:size:quality:operationSequence:completionHandler:"_sel,
                       url.get(), CGSize{60.0, 60.0}, std::int64_t{1}, sequence.get(), completion.get());
}

void storeText(NSMutableDictionary* dictionary, NSString* key, const objc::Id& value) {
  if (asString(value)) dictionary->setObject(value, key);
}

}  // namespace

namespace tracker {

objc::Id lastSentTrack(id self, SEL) { return objc_getAssociatedObject(self, &lastSentTrackKey); }

void setLastSentTrack(id self, SEL, id track) {
  objc_setAssociatedObject(self, &lastSentTrackKey, track, OBJC_ASSOCIATION_RETAIN);
}

void fetchPelquin(id self, SEL) {
  objc::Id next = nextTrack(self);
  if (!next) {
    objc::send(self, "setLastSentTrack:"_sel, nullptr);
    sendNextTrackMetadata(nullptr);
    return;
  }
  objc::Id last = ask(self, "lastSentTrack"_sel);
  if (objc::send<bool>(next, "isEqual:"_sel, last.get())) return;
  // Stored before the fetch, so a queue change during it already sees the new track.
  objc::send(self, "setLastSentTrack:"_sel, next.get());
  requestArtwork(self, next);
}

objc::Id serializeTrackImage(id, SEL, id track, id image) {
  auto metadata = NSMutableDictionary::make();
  storeText(metadata, kTitle, ask(track, "title"_sel));
  storeText(metadata, kSubtitle, ask(track, "albumArtistString"_sel));
  if (image)
    if (objc::Ref<NSData> png = UIImagePNGRepresentation(image)) metadata->setObject(png, kArtwork);
  return metadata;
}

void manuallyUpdate(id self, SEL) {
  objc::send(self, "setLastSentTrack:"_sel, nullptr);
  objc::send(self, "fetchPelquin"_sel);
}

// The queue's array is let go before the removal: a host that edits an array nobody else
// holds can edit it in place rather than copy the part the removal changes.
void skipNext(id self, SEL) {
  if (!objc::send<bool>(self, "hasNext"_sel)) return;
  std::int64_t index = kNoNextIndex;
  {
    objc::Id tracks = ask(self, "tracks"_sel);
    index = nextIndex(tracks, objc::send<std::int64_t>(self, "currentTrackIndex"_sel));
  }
  if (index != kNoNextIndex) objc::send(self, "removeTrackAtIndex:"_sel, index);
}

}  // namespace tracker
