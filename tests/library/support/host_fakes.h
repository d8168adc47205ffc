// The host app's objects, registered in the runtime under names the library looks up:
// MusicQueueManager, GPMOperationSequence, and a track, app delegate, service manager
// and image fetcher of their own names. The application object is UIKit's.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/block.h"
#include "platform/runtime/class.h"
#include "platform/uikit/geometry.h"

namespace fakes {

// Watches an object's lifetime: expired once the object is gone.
using LifeWatch = std::weak_ptr<int>;

// ---- Queue manager -------------------------------------------------------------------

struct QueueState {
  std::vector<objc::Id> tracks;
  std::int64_t current = 0;
  // What hasNext answers when set; otherwise whether tracks holds current + 1.
  std::optional<bool> hasNext;
  // What the tracks method answers when set (any object, or absent); otherwise an array
  // of `tracks`.
  std::optional<objc::Id> tracksAnswer;
  // The host methods called on it, by selector, in order (hasNext, tracks, ...).
  std::vector<std::string> calls;
  std::vector<std::int64_t> removed;
  // The last array of `tracks` handed out, kept here; at each removeTrackAtIndex:,
  // whether anyone else still held it (a host edits an array held by nobody else in
  // place, and must copy one that is held).
  objc::Id lastTracks;
  std::vector<bool> tracksHeldAtRemoval;
  std::shared_ptr<int> life = std::make_shared<int>(0);
};

// "MusicQueueManager" with the host's methods: hasNext "B@:", tracks "@@:",
// currentTrackIndex "q@:", removeTrackAtIndex: "v@:q", updatePlayState "v@:",
// updateCurrentTrackAndIndex "v@:". Registered once.
Class queueManagerClass();
objc::Id makeQueueManager(std::vector<objc::Id> items = {}, std::int64_t current = 0, Class cls = nullptr);
QueueState& queueOf(id manager);

// ---- Tracks --------------------------------------------------------------------------

// title, albumArtistString, albumArtURLString as given (any object, or absent). Two
// tracks are isEqual: when their keys are equal, as the host's tracks of one song are.
objc::Id makeTrack(objc::Id title, objc::Id artist, objc::Id artURL, std::string key);
// A track of strings; the key is the title.
objc::Id makeTrack(std::string_view title, std::string_view artist = "Artist",
                   std::string_view artURL = "https://art.example/cover.png");
LifeWatch lifeOf(id object);
// The argument of each isEqual: the track received, in order: the other track's key,
// "nil" for none.
std::vector<std::string> isEqualArgumentsOf(id track);

// ---- Image fetcher -------------------------------------------------------------------

struct FetchRequest {
  objc::Id url;
  CGSize size;
  std::int64_t quality = 0;
  objc::Id sequence;
  objc::Ref<objc_block> completion;
};

struct FetcherState {
  std::mutex lock;
  std::vector<FetchRequest> requests;
  // Answer each request at once with this image (absent: hold it for the test).
  objc::Id answerAtOnceWith;
  bool answerAtOnce = false;
};

// "FakeImageFetcher" answering fetchImageWithURL:size:quality:operationSequence:
// completionHandler: "@@:@{CGSize=dd}q@@?"; it keeps each request's completion until
// complete() calls and releases it.
objc::Id makeImageFetcher();
FetcherState& fetcherOf(id fetcher);
std::vector<FetchRequest> takeRequests(id fetcher);
// Calls the completion with `image`, then lets it go.
void complete(FetchRequest request, id image);

// ---- App delegate and its service manager ----------------------------------------------

struct AppDelegateState {
  objc::Id queueManager;
  objc::Id serviceManager;
};
struct ServiceManagerState {
  objc::Id imageFetcher;
};

// "FakeAppDelegate" with musicQueueManager and appServiceManager; "FakeAppServiceManager"
// with imageFetcher (each "@@:").
objc::Id makeAppDelegate(objc::Id queueManager, objc::Id imageFetcher);
AppDelegateState& delegateOf(id delegate);
// UIApplication.sharedApplication.delegate = delegate (absent clears it).
void setAppDelegate(id delegate);

// ---- Operation sequences ---------------------------------------------------------------

// Registers "GPMOperationSequence" (once); before this, the class is missing.
void registerOperationSequence();

// ---- Images ----------------------------------------------------------------------------

// A 2 by 2 image of one colour.
objc::Id makeImage(std::uint8_t red);

}  // namespace fakes
