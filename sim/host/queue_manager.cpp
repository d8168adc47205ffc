#include "sim/host/queue_manager.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/foundation/array.h"
#include "platform/runtime/message.h"
#include "sim/host/event_log.h"
#include "sim/host/track.h"

namespace host {

namespace {

// The tracks are one immutable array, handed out as it is and replaced by a new one when
// the queue changes: as a music app hands out its queue, without a copy per call. An
// edit's new array shares all but a few blocks with the old one, and takes those over
// when nobody else holds the old one, so an append or a removal costs the same at 4
// tracks and at 100,000.
struct QueueState {
  std::shared_ptr<EventLog> log;
  bool alwaysHasNext = false;
  mutable std::mutex lock;
  objc::Ref<NSArray> tracks = NSArray::make({});  // lock
  std::int64_t current = 0;                       // lock
  bool playing = false;                           // lock
  std::mutex observersLock;  // held while an observer is told, so that none is told once gone
  std::vector<std::pair<QueueObserver, std::function<void()>>> observers;  // observersLock
  QueueObserver lastObserver = 0;                                          // observersLock
};

QueueState& stateOfQueue(id self) { return *objc::stateOf<QueueState>(self); }

void notifyObservers(QueueState& state) {
  std::lock_guard guard(state.observersLock);
  for (const auto& [observer, changed] : state.observers) changed();
}

std::int64_t count(const QueueState& state) { return state.tracks->count(); }

bool hasNext(id self, SEL) {
  QueueState& state = stateOfQueue(self);
  std::lock_guard guard(state.lock);
  return state.alwaysHasNext || state.current + 1 < count(state);
}

objc::Id tracks(id self, SEL) {
  QueueState& state = stateOfQueue(self);
  std::lock_guard guard(state.lock);
  return state.tracks;
}

std::int64_t currentTrackIndex(id self, SEL) {
  QueueState& state = stateOfQueue(self);
  std::lock_guard guard(state.lock);
  return state.current;
}

nlohmann::json trackJson(id track) {
  if (!track) return nullptr;
  TrackInfo info = trackInfo(track);
  return {{"id", info.id}, {"title", info.title}, {"url", info.artURL}};
}

// The log names the removed track and the one next once it is gone: looked up only for
// the log, as each lookup in a long queue is a walk through memory that nothing else
// here needs.
void logRemoval(EventLog& log, std::int64_t index, const objc::Id& removed, const objc::Ref<NSArray>& after,
                std::int64_t current) {
  objc::Id next = current + 1 < after->count() ? after->objectAtIndex(current + 1) : nullptr;
  log.write({{"event", "removeTrackAtIndex"},
             {"index", index},
             {"removed", bool(removed)},
             {"title", trackInfo(removed).title},
             {"next", trackJson(next)}});
}

// Locking: takes the queue's lock; the removed track is released after it is dropped.
void removeTrackAtIndex(id self, SEL, std::int64_t index) {
  QueueState& state = stateOfQueue(self);
  const bool logging = state.log->recording();
  objc::Id removed;
  objc::Ref<NSArray> after;
  std::int64_t current = 0;
  {
    std::lock_guard guard(state.lock);
    if (index >= 0 && index < count(state) && index != state.current) {
      removed = state.tracks->objectAtIndex(index);
      NSArray::remove(state.tracks, index);
      if (index < state.current) --state.current;
    }
    if (logging) after = state.tracks, current = state.current;
  }
  if (logging) logRemoval(*state.log, index, removed, after, current);
  notifyObservers(state);
}

void publish(id self, const char* event) {
  if (!stateOfQueue(self).log->recording()) return;
  QueueSnapshot now = snapshot(self);
  auto at = [&](std::int64_t i) -> id {
    return i >= 0 && i < now.count() ? now.tracks->items()[static_cast<std::size_t>(i)].get() : nullptr;
  };
  stateOfQueue(self).log->write({{"event", event},
                                 {"current", now.current},
                                 {"count", now.count()},
                                 {"playing", now.playing},
                                 {"track", trackJson(at(now.current))},
                                 {"next", trackJson(at(now.current + 1))}});
}

void updatePlayState(id self, SEL) {
  publish(self, "updatePlayState");
  notifyObservers(stateOfQueue(self));
}
void updateCurrentTrackAndIndex(id self, SEL) {
  publish(self, "updateCurrentTrackAndIndex");
  notifyObservers(stateOfQueue(self));
}

}  // namespace

void registerQueueManagerClass() {
  Class cls = objc::defineClass<QueueState>(kQueueManagerClassName);
  objc::addMethod(cls, sel_registerName("hasNext"), hasNext);
  objc::addMethod(cls, sel_registerName("tracks"), tracks);
  objc::addMethod(cls, sel_registerName("currentTrackIndex"), currentTrackIndex);
  objc::addMethod(cls, sel_registerName("removeTrackAtIndex:"), removeTrackAtIndex);
  objc::addMethod(cls, sel_registerName("updatePlayState"), updatePlayState);
  objc::addMethod(cls, sel_registerName("updateCurrentTrackAndIndex"), updateCurrentTrackAndIndex);
}

objc::Id makeQueueManager(std::shared_ptr<EventLog> log, bool alwaysHasNext) {
  objc::Id manager = class_createInstance(objc_getClass(kQueueManagerClassName));
  stateOfQueue(manager).log = std::move(log);
  stateOfQueue(manager).alwaysHasNext = alwaysHasNext;
  return manager;
}

QueueSnapshot snapshot(id queueManager) {
  QueueState& state = stateOfQueue(queueManager);
  std::lock_guard guard(state.lock);
  return {state.tracks, state.current, state.playing};
}

// The old tracks are released after the lock is dropped.
void setQueue(id queueManager, std::vector<objc::Id> tracks, std::int64_t current) {
  QueueState& state = stateOfQueue(queueManager);
  objc::Ref<NSArray> array = NSArray::make(std::move(tracks));
  std::lock_guard guard(state.lock);
  std::swap(state.tracks, array);
  state.current = current;
}

void setCurrent(id queueManager, std::int64_t current) {
  QueueState& state = stateOfQueue(queueManager);
  std::lock_guard guard(state.lock);
  state.current = current;
}

void setPlaying(id queueManager, bool playing) {
  QueueState& state = stateOfQueue(queueManager);
  std::lock_guard guard(state.lock);
  state.playing = playing;
}

QueueSummary summary(id queueManager) {
  QueueState& state = stateOfQueue(queueManager);
  std::lock_guard guard(state.lock);
  QueueSummary now{count(state), state.current, state.playing, {}};
  if (now.current >= 0 && now.current < now.count)
    now.currentTrack = state.tracks->objectAtIndex(now.current);
  return now;
}

QueueObserver observeQueue(id queueManager, std::function<void()> changed) {
  QueueState& state = stateOfQueue(queueManager);
  std::lock_guard guard(state.observersLock);
  state.observers.emplace_back(++state.lastObserver, std::move(changed));
  return state.lastObserver;
}

void stopObservingQueue(id queueManager, QueueObserver observer) {
  QueueState& state = stateOfQueue(queueManager);
  std::lock_guard guard(state.observersLock);
  std::erase_if(state.observers, [observer](const auto& entry) { return entry.first == observer; });
}

void appendTrack(id queueManager, objc::Id track) {
  QueueState& state = stateOfQueue(queueManager);
  std::lock_guard guard(state.lock);
  NSArray::append(state.tracks, std::move(track));
}

}  // namespace host
