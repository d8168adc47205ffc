// The host's queue manager ("MusicQueueManager").
//
//   -hasNext                     "B@:"   a track follows the current one
//   -tracks                      "@@:"   NSArray of the tracks: the queue's own, which
//                                        never changes; a change of the queue makes a
//                                        new one
//   -currentTrackIndex           "q@:"
//   -removeTrackAtIndex:         "v@:q"  removes that entry; an index outside the queue,
//                                        or the current track's, changes nothing
//   -updatePlayState             "v@:"   the host publishes its play state
//   -updateCurrentTrackAndIndex  "v@:"   the host publishes its current track and index
//
// The two update methods are the host's own reports of a change; the player sends them
// after every change it makes, and the library hooks them. Here they record the new
// state in the event log.
//
// The queue's state is guarded by one lock per queue manager, so the methods may be
// sent from any thread; the player changes the state on the main run loop only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/array.h"
#include "platform/runtime/class.h"

namespace host {

class EventLog;  // event_log.h; only its writers need the JSON it takes

inline constexpr const char* kQueueManagerClassName = "MusicQueueManager";

void registerQueueManagerClass();

// With `alwaysHasNext`, hasNext answers true whatever the queue holds: a faulty host.
objc::Id makeQueueManager(std::shared_ptr<EventLog> log, bool alwaysHasNext = false);

// The player's side: what the queue holds, read and changed under the lock. None of
// these sends anything. A snapshot shares the queue's array.
struct QueueSnapshot {
  objc::Ref<NSArray> tracks;
  std::int64_t current = 0;
  bool playing = false;
  std::int64_t count() const noexcept { return tracks->count(); }
};
QueueSnapshot snapshot(id queueManager);
void setQueue(id queueManager, std::vector<objc::Id> tracks, std::int64_t current);
void setCurrent(id queueManager, std::int64_t current);
void setPlaying(id queueManager, bool playing);
void appendTrack(id queueManager, objc::Id track);

// What the queue holds around its current track, read without copying the queue.
struct QueueSummary {
  std::int64_t count = 0, current = 0;
  bool playing = false;
  objc::Id currentTrack;  // null when the current index is outside the queue
};
QueueSummary summary(id queueManager);

// `changed` is called after each of the host's reports (the two update methods) and
// after removeTrackAtIndex:, on the thread that sent it, with the queue's lock not held:
// how the MPRIS player and the player's await learn of a change, whoever made it. From
// within it, it may neither observe, stop observing, nor send the queue manager's
// update or remove methods (the observers' lock is held); once stopObservingQueue
// returns, it is not called again.
using QueueObserver = std::uint64_t;
QueueObserver observeQueue(id queueManager, std::function<void()> changed);
void stopObservingQueue(id queueManager, QueueObserver observer);

}  // namespace host
