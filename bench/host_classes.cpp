/*
 * Stands in for the host app with runtime classes that answer the selectors the tracker and the
 * locators send. Each object keeps its data in a plain state struct, which its methods read
 * through ivars. Registration comes first, because the factories look the classes up by name; the
 * factories then fill in the state, and installAppDelegate links the objects into the chain that
 * starts at the application. Image requests are recorded, not carried out, and stay held until
 * they are released.
 */
#include "bench/host_classes.h"

#include <string>

#include "platform/foundation/array.h"
#include "platform/foundation/string.h"
#include "platform/runtime/block.h"
#include "platform/runtime/message.h"
#include "platform/uikit/application.h"
#include "platform/uikit/geometry.h"

namespace bench {

namespace {

struct QueueState {
  objc::Ref<NSArray> tracks;
  std::int64_t current = 0;
};

struct TrackState {
  objc::Ref<NSString> title, artist, artURL;
  std::int64_t key = 0;
};

// What a fetch keeps until it is done, as a fetcher that works on another thread does:
// the URL, the operation sequence and the completion.
struct FetchRequest {
  objc::Id url, sequence;
  objc::Ref<objc_block> completion;
};

// Requests gather here in order of arrival until releaseRequests drops them.
struct FetcherState {
  std::vector<FetchRequest> requests;
};

struct DelegateState {
  objc::Id queueManager, serviceManager;
};

struct ServiceManagerState {
  objc::Id imageFetcher;
};

// A method's receiver is of its class: its state is read as a host reads its instance
// variables, without a type check.
template <class State>
State& ivars(id self) {
  return static_cast<objc::Instance<State>*>(self)->state;
}
QueueState& queue(id self) { return ivars<QueueState>(self); }
TrackState& track(id self) { return ivars<TrackState>(self); }

// With three tracks, current 1 gives 2 < 3, so there is a next one; current 2 gives 3 < 3, so
// there is none. An empty queue at index 0 has none either.
bool hasNext(id self, SEL) { return queue(self).current + 1 < queue(self).tracks->count(); }
objc::Id tracks(id self, SEL) { return queue(self).tracks; }
std::int64_t currentTrackIndex(id self, SEL) { return queue(self).current; }
void removeTrackAtIndex(id self, SEL, std::int64_t index) {
  // An index outside the queue changes nothing. `current` is not adjusted after a removal: with A,
  // B, C and current 0, removing index 1 makes C the next track.
  if (index < 0 || index >= queue(self).tracks->count()) return;
  queue(self).tracks = queue(self).tracks->byRemoving(index);
}
// Does no work, so what a hooked update does beyond this comes from the hook.
void hostUpdate(id, SEL) {}

void defineQueueManager(const char* name) {
  Class cls = objc::defineClass<QueueState>(name);
  objc::addMethod(cls, sel_registerName("hasNext"), hasNext);
  objc::addMethod(cls, sel_registerName("tracks"), tracks);
  objc::addMethod(cls, sel_registerName("currentTrackIndex"), currentTrackIndex);
  objc::addMethod(cls, sel_registerName("removeTrackAtIndex:"), removeTrackAtIndex);
  objc::addMethod(cls, sel_registerName("updatePlayState"), hostUpdate);
  objc::addMethod(cls, sel_registerName("updateCurrentTrackAndIndex"), hostUpdate);
}

objc::Id title(id self, SEL) { return track(self).title; }
objc::Id albumArtistString(id self, SEL) { return track(self).artist; }
objc::Id albumArtURLString(id self, SEL) { return track(self).artURL; }
bool trackIsEqual(id self, SEL, id other) {
  // Only the key decides, not the title or the artist, so two separate tracks made with one key
  // count as the same to the tracker. When stateOf yields null the answer is false.
  const TrackState* theirs = objc::stateOf<TrackState>(other);
  return theirs && theirs->key == track(self).key;
}

objc::Id fetchImage(id self, SEL, id url, CGSize, std::int64_t, id sequence, objc_block* completion) {
  // The completion is kept but not called here. Holding it also keeps alive what it captured,
  // which for the tracker's block is the queue manager and the track.
  ivars<FetcherState>(self).requests.push_back(
      {objc::Id(url), objc::Id(sequence), objc::Ref<objc_block>(completion)});
  return objc::Id(sequence);
}

objc::Id musicQueueManager(id self, SEL) { return ivars<DelegateState>(self).queueManager; }
objc::Id appServiceManager(id self, SEL) { return ivars<DelegateState>(self).serviceManager; }
objc::Id imageFetcher(id self, SEL) { return ivars<ServiceManagerState>(self).imageFetcher; }

void defineClasses() {
  // The hooks look up this exact name. The second class gets the same methods but is not touched
  // by installQueueHooks, so the two can be compared.
  defineQueueManager("MusicQueueManager");
  defineQueueManager(kUnhookedQueueManagerClassName);

  Class trackClass = objc::defineClass<TrackState>("BenchTrack");
  objc::addMethod(trackClass, sel_registerName("title"), title);
  objc::addMethod(trackClass, sel_registerName("albumArtistString"), albumArtistString);
  objc::addMethod(trackClass, sel_registerName("albumArtURLString"), albumArtURLString);
  objc::addMethod(trackClass, sel_registerName("isEqual:"), trackIsEqual);

  Class fetcherClass = objc::defineClass<FetcherState>("BenchImageFetcher");
  objc::addMethod(fetcherClass,
                  sel_registerName("fetchImageWithURL:size:quality:operationSequence:completionHandler:"),
                  fetchImage);

  Class delegateClass = objc::defineClass<DelegateState>("BenchAppDelegate");
  objc::addMethod(delegateClass, sel_registerName("musicQueueManager"), musicQueueManager);
  objc::addMethod(delegateClass, sel_registerName("appServiceManager"), appServiceManager);
  Class serviceClass = objc::defineClass<ServiceManagerState>("BenchServiceManager");
  objc::addMethod(serviceClass, sel_registerName("imageFetcher"), imageFetcher);

  // Needs no methods of its own: the tracker finds the class by name and sends it "new" for each
  // fetch.
  objc::defineClass("GPMOperationSequence");
}

}  // namespace

void registerHostClasses() {
  // The static's initialiser runs the definitions once, so repeated calls are harmless; the comma
  // only supplies a value to store.
  static const bool registered = (defineClasses(), true);
  (void)registered;
}

// `className` must name one of the two queue manager classes, since the state is reached below
// without a type check.
objc::Id makeQueueManager(const char* className, std::vector<objc::Id> items, std::int64_t current) {
  objc::Id manager = class_createInstance(objc_getClass(className));
  queue(manager).tracks = NSArray::make(std::move(items));
  queue(manager).current = current;
  return manager;
}

// Writes the index directly and sends no update, so the tracker notices the move only at the next
// fetchPelquin.
void setCurrent(id queueManager, std::int64_t current) { queue(queueManager).current = current; }

objc::Id makeTrack(std::string_view title, std::string_view artist, std::int64_t key) {
  objc::Id t = class_createInstance(objc_getClass("BenchTrack"));
  // The key is part of the URL, so tracks with different keys ask for different artwork.
  std::string url = "https://art.example/covers/" + std::to_string(key) + ".png";
  track(t) = TrackState{NSString::make(title), NSString::make(artist), NSString::make(url), key};
  return t;
}

objc::Id makeImageFetcher() {
  objc::Id fetcher = class_createInstance(objc_getClass("BenchImageFetcher"));
  // Room for 4096 requests up front, so the vector does not reallocate while they are being
  // recorded; past that it grows as usual.
  objc::stateOf<FetcherState>(fetcher)->requests.reserve(4096);
  return fetcher;
}

std::size_t releaseRequests(id fetcher) {
  auto& requests = objc::stateOf<FetcherState>(fetcher)->requests;
  // Counted before clearing, which drops the held URLs, sequences and completions. The vector
  // keeps its capacity, so the next round does not allocate it again.
  std::size_t held = requests.size();
  requests.clear();
  return held;
}

// Links both arguments under a new delegate: the queue manager directly, the fetcher by way of a
// service manager. registerHostClasses() must have run, as both classes are looked up by name.
void installAppDelegate(objc::Id queueManager, objc::Id fetcher) {
  objc::Id services = class_createInstance(objc_getClass("BenchServiceManager"));
  objc::stateOf<ServiceManagerState>(services)->imageFetcher = std::move(fetcher);
  objc::Id delegate = class_createInstance(objc_getClass("BenchAppDelegate"));
  *objc::stateOf<DelegateState>(delegate) = DelegateState{std::move(queueManager), std::move(services)};
  objc::Id application =
      objc::sendId(objc_getClass(uikit::kApplicationClassName), sel_registerName("sharedApplication"));
  objc::send(application, sel_registerName("setDelegate:"), delegate.get());
}

}  // namespace bench
