// A lean host for the in-process benchmarks: the host classes the library calls, with
// nothing of their own on the measured path. The tests' fakes do not fit here: they
// record every call and copy the queue into a new array on each -tracks, costs that
// would land in the library's figures.
//
//   MusicQueueManager      hasNext, tracks (the array it holds), currentTrackIndex,
//                          removeTrackAtIndex:, and the two host updates, which do nothing
//   BenchQueueManager      the same class under another name, never hooked: the baseline
//   BenchTrack             title, albumArtistString, albumArtURLString; isEqual: by key
//   BenchImageFetcher      keeps each request (URL, operation sequence, completion) until
//                          the benchmark lets it go, as a fetcher working elsewhere would
//   BenchAppDelegate       musicQueueManager, appServiceManager
//   BenchServiceManager    imageFetcher
//   GPMOperationSequence   +new
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/runtime/class.h"

namespace bench {

inline constexpr const char* kUnhookedQueueManagerClassName = "BenchQueueManager";

// Registers every class above (once).
void registerHostClasses();

// A queue manager of `className` holding `tracks`, at `current`.
objc::Id makeQueueManager(const char* className, std::vector<objc::Id> tracks, std::int64_t current);
// Moves the queue's current index, as the host does just before its update.
void setCurrent(id queueManager, std::int64_t current);

// A track with an https artwork URL; tracks of one key are equal.
objc::Id makeTrack(std::string_view title, std::string_view artist, std::int64_t key);

objc::Id makeImageFetcher();
// Releases the requests the fetcher has kept; the number it held.
std::size_t releaseRequests(id fetcher);

// Makes the application's delegate the host's, with this queue manager and fetcher.
void installAppDelegate(objc::Id queueManager, objc::Id imageFetcher);

}  // namespace bench
