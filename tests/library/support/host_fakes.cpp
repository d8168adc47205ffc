#include "tests/library/support/host_fakes.h"

#include "platform/foundation/array.h"
#include "platform/foundation/string.h"
#include "platform/runtime/message.h"
#include "platform/uikit/application.h"
#include "platform/uikit/image.h"

namespace fakes {
namespace {

SEL sel(const char* name) { return sel_registerName(name); }

struct TrackState {
  objc::Id title, artist, artURL;
  std::string key;
  // The state owns this pointer and lifeOf gives out weak ones, so a watch expires when the state
  // is destroyed with its object.
  std::shared_ptr<int> life = std::make_shared<int>(0);
  std::vector<std::string> isEqualArguments{};  // isEqualLock
};

// isEqual: may be sent from any thread the library runs on.
std::mutex isEqualLock;

// Dereferences without a check, so the receiver's class must carry a QueueState.
QueueState& queue(id self) { return *objc::stateOf<QueueState>(self); }
TrackState& track(id self) { return *objc::stateOf<TrackState>(self); }

bool hasNext(id self, SEL) {
  QueueState& q = queue(self);
  q.calls.push_back("hasNext");
  if (q.hasNext) return *q.hasNext;
  return q.current >= -1 && q.current + 1 < static_cast<std::int64_t>(q.tracks.size());
}
objc::Id tracks(id self, SEL) {
  queue(self).calls.push_back("tracks");
  if (queue(self).tracksAnswer) return *queue(self).tracksAnswer;
  queue(self).lastTracks = NSArray::make(queue(self).tracks);
  return queue(self).lastTracks;
}
std::int64_t currentTrackIndex(id self, SEL) {
  queue(self).calls.push_back("currentTrackIndex");
  return queue(self).current;
}
void removeTrackAtIndex(id self, SEL, std::int64_t index) {
  QueueState& q = queue(self);
  q.calls.push_back("removeTrackAtIndex:");
  q.removed.push_back(index);
  if (q.lastTracks) q.tracksHeldAtRemoval.push_back(!q.lastTracks->soleReference());
  if (index >= 0 && index < static_cast<std::int64_t>(q.tracks.size()))
    q.tracks.erase(q.tracks.begin() + index);
}
void updatePlayState(id self, SEL) { queue(self).calls.push_back("updatePlayState"); }
void updateCurrentTrackAndIndex(id self, SEL) { queue(self).calls.push_back("updateCurrentTrackAndIndex"); }

objc::Id trackTitle(id self, SEL) { return track(self).title; }
objc::Id trackArtist(id self, SEL) { return track(self).artist; }
objc::Id trackArtURL(id self, SEL) { return track(self).artURL; }
bool trackIsEqual(id self, SEL, id other) {
  // Null when the other object is not a track; the comparison below then answers no.
  const TrackState* theirs = objc::stateOf<TrackState>(other);
  {
    // Covers only the list of arguments. Keys are read without it, since they are set in makeTrack
    // and not changed by the methods here.
    std::lock_guard guard(isEqualLock);
    track(self).isEqualArguments.push_back(!other ? "nil" : theirs ? theirs->key : "(not a track)");
  }
  return theirs && theirs->key == track(self).key;
}

Class trackClass() {
  // The static's initialiser runs once, even with several threads calling, so the class is defined
  // once and later calls return the same one. The other class functions here work the same way.
  static Class cls = [] {
    Class c = objc::defineClass<TrackState>("FakeTrack");
    objc::addMethod(c, sel("title"), trackTitle);
    objc::addMethod(c, sel("albumArtistString"), trackArtist);
    objc::addMethod(c, sel("albumArtURLString"), trackArtURL);
    objc::addMethod(c, sel("isEqual:"), trackIsEqual);
    return c;
  }();
  return cls;
}

objc::Id fetchImage(id self, SEL, id url, CGSize size, std::int64_t quality, id sequence,
                    objc_block* completion) {
  FetcherState& f = fetcherOf(self);
  FetchRequest request{objc::Id(url), size, quality, objc::Id(sequence), objc::Ref<objc_block>(completion)};
  // The answer is copied under the lock and delivered after it is released. A completion may ask
  // for another image or call takeRequests, and either would lock this mutex again and hang.
  objc::Id answer;
  {
    std::lock_guard guard(f.lock);
    if (!f.answerAtOnce) {
      f.requests.push_back(std::move(request));
      // A held request returns a new plain object as its operation; adopt takes over the reference
      // that came with its creation. A request answered at once returns null instead.
      return objc::Ref<>::adopt(new objc_object(objc::rootClass()));
    }
    answer = f.answerAtOnceWith;
  }
  complete(std::move(request), answer);
  return nullptr;
}

Class fetcherClass() {
  static Class cls = [] {
    Class c = objc::defineClass<FetcherState>("FakeImageFetcher");
    objc::addMethod(c, sel("fetchImageWithURL:size:quality:operationSequence:completionHandler:"),
                    fetchImage);
    return c;
  }();
  return cls;
}

objc::Id musicQueueManager(id self, SEL) { return objc::stateOf<AppDelegateState>(self)->queueManager; }
objc::Id appServiceManager(id self, SEL) { return objc::stateOf<AppDelegateState>(self)->serviceManager; }
objc::Id imageFetcher(id self, SEL) { return objc::stateOf<ServiceManagerState>(self)->imageFetcher; }

Class delegateClass() {
  static Class cls = [] {
    Class c = objc::defineClass<AppDelegateState>("FakeAppDelegate");
    objc::addMethod(c, sel("musicQueueManager"), musicQueueManager);
    objc::addMethod(c, sel("appServiceManager"), appServiceManager);
    return c;
  }();
  return cls;
}

Class serviceManagerClass() {
  static Class cls = [] {
    Class c = objc::defineClass<ServiceManagerState>("FakeAppServiceManager");
    objc::addMethod(c, sel("imageFetcher"), imageFetcher);
    return c;
  }();
  return cls;
}

}  // namespace

Class queueManagerClass() {
  static Class cls = [] {
    Class c = objc::defineClass<QueueState>("MusicQueueManager");
    objc::addMethod(c, sel("hasNext"), hasNext);
    objc::addMethod(c, sel("tracks"), tracks);
    objc::addMethod(c, sel("currentTrackIndex"), currentTrackIndex);
    objc::addMethod(c, sel("removeTrackAtIndex:"), removeTrackAtIndex);
    objc::addMethod(c, sel("updatePlayState"), updatePlayState);
    objc::addMethod(c, sel("updateCurrentTrackAndIndex"), updateCurrentTrackAndIndex);
    return c;
  }();
  return cls;
}

objc::Id makeQueueManager(std::vector<objc::Id> items, std::int64_t current, Class cls) {
  // A class passed in must carry a QueueState as well, for instance by deriving from
  // MusicQueueManager, because the next lines write to that state.
  objc::Id manager = class_createInstance(cls ? cls : queueManagerClass());
  queue(manager).tracks = std::move(items);
  queue(manager).current = current;
  return manager;
}

QueueState& queueOf(id manager) { return queue(manager); }

objc::Id makeTrack(objc::Id title, objc::Id artist, objc::Id artURL, std::string key) {
  objc::Id t = class_createInstance(trackClass());
  // Replaces the whole state, including the life pointer and the list of isEqual: arguments.
  track(t) = TrackState{std::move(title), std::move(artist), std::move(artURL), std::move(key)};
  return t;
}

objc::Id makeTrack(std::string_view title, std::string_view artist, std::string_view artURL) {
  // With the title as key, two tracks called "A" are equal even if their artists differ.
  return makeTrack(NSString::make(title), NSString::make(artist), NSString::make(artURL), std::string(title));
}

std::vector<std::string> isEqualArgumentsOf(id track) {
  std::lock_guard guard(isEqualLock);
  return objc::stateOf<TrackState>(track)->isEqualArguments;
}

// Tries the track state, then the queue state. Any other object gets an empty watch, which reads
// as expired from the start.
LifeWatch lifeOf(id object) {
  if (auto* t = objc::stateOf<TrackState>(object)) return t->life;
  if (auto* q = objc::stateOf<QueueState>(object)) return q->life;
  return {};
}

objc::Id makeImageFetcher() { return class_createInstance(fetcherClass()); }

FetcherState& fetcherOf(id fetcher) { return *objc::stateOf<FetcherState>(fetcher); }

std::vector<FetchRequest> takeRequests(id fetcher) {
  FetcherState& f = fetcherOf(fetcher);
  std::lock_guard guard(f.lock);
  // Swaps in an empty list, so each request is handed out once and the caller now holds its
  // completion.
  return std::exchange(f.requests, {});
}

// Takes the request by value: move it in to give up the completion. If it is copied in, the
// caller's copy still holds a reference to the block after this returns.
void complete(FetchRequest request, id image) {
  objc::invokeBlock(request.completion.get(), image);
  request.completion = nullptr;
}

objc::Id makeAppDelegate(objc::Id queueManager, objc::Id fetcher) {
  objc::Id delegate = class_createInstance(delegateClass());
  objc::Id services = class_createInstance(serviceManagerClass());
  objc::stateOf<ServiceManagerState>(services)->imageFetcher = std::move(fetcher);
  *objc::stateOf<AppDelegateState>(delegate) = AppDelegateState{std::move(queueManager), std::move(services)};
  return delegate;
}

AppDelegateState& delegateOf(id delegate) { return *objc::stateOf<AppDelegateState>(delegate); }

// Goes through UIApplication's own selectors, so the delegate is found the way code in an app
// would find it.
void setAppDelegate(id delegate) {
  objc::Id application =
      objc::send<objc::Id>(objc_getClass(uikit::kApplicationClassName), sel("sharedApplication"));
  objc::send(application, sel("setDelegate:"), delegate);
}

void registerOperationSequence() {
  if (!objc_getClass("GPMOperationSequence")) objc::defineClass("GPMOperationSequence");
}

objc::Id makeImage(std::uint8_t red) {
  std::vector<std::uint8_t> rgba;
  // Four pixels of four bytes: red 0x10 gives 10 20 40 ff four times, 16 bytes for 2 by 2. Only
  // the red byte varies, so it is what tells two images apart.
  for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {red, 0x20, 0x40, 0xff});
  return UIImage::make(2, 2, std::move(rgba));
}

}  // namespace fakes
