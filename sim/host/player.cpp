/*
 * Changes the queue in answer to command lines, Command values and a track timer. perform and obey
 * both go through run, whose changes end in changedCurrent or changedPlayState; these send the
 * queue manager its report message and then restart the timer. A pending await is a single count
 * in awaited_, which the queue observer may read on another thread, while the check and the answer
 * happen on the main run loop. Once quit has set quitting_, no further command is run.
 */
#include "sim/host/player.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/line_splitter.h"
#include "platform/runtime/message.h"
#include "sim/host/event_log.h"
#include "sim/host/image_fetcher.h"
#include "sim/host/queue_manager.h"
#include "sim/host/track.h"

namespace host {

namespace {

using corefoundation::MainRunLoop;

// Whole, whatever bytes it holds: one answer a line is what a driver counts on.
void answer(std::string line) {
  line += '\n';
  // Written by size, so a zero byte inside the line does not cut it short; the flush matters when
  // stdout is a pipe, which is otherwise buffered in blocks.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string outOfRange(std::int64_t index, std::int64_t count) {
  return "error: index " + std::to_string(index) + " out of range (the queue has " + std::to_string(count) +
         " tracks)";
}

}  // namespace

// observer_ is declared last in the class and so initialised last: its callback may come from
// another thread at once, and it reads awaited_ and alive_.
Player::Player(objc::Id queueManager, objc::Id imageFetcher, std::shared_ptr<EventLog> log, Options options)
    : queueManager_(std::move(queueManager)),
      imageFetcher_(std::move(imageFetcher)),
      log_(std::move(log)),
      options_(std::move(options)),
      observer_(observeQueue(queueManager_, [this] { queueChanged(); })) {}

Player::~Player() {
  stopObservingQueue(queueManager_, observer_);
  cancelTrackTimer();
}

void Player::load(const QueueEntries& queue) {
  std::vector<objc::Id> tracks;
  for (const auto& entry : queue.tracks) tracks.push_back(makeTrack(entry));
  setQueue(queueManager_, std::move(tracks), queue.current);
  // Set before changedCurrent, since restartTrackTimer starts a timer only if the snapshot says
  // playing.
  setPlaying(queueManager_, true);
  changedCurrent();
}

// A pending await is ended before the new line is parsed, so even a malformed command ends it.
void Player::perform(const std::string& line) {
  if (quitting_) return;
  // Answers keep the order of their commands: a pending await is answered first.
  if (std::int64_t count = awaited_.exchange(kNotAwaiting); count != kNotAwaiting)
    answer("error: await " + std::to_string(count) + ": another command came first (the queue has " +
           std::to_string(snapshot(queueManager_).count()) + " tracks)");
  if (line.size() > sim::LineSplitter::kLongest)
    return answer("error: a line longer than " + std::to_string(sim::LineSplitter::kLongest) + " bytes");
  auto parsed = parseCommand(line, options_.base);
  if (auto* reason = std::get_if<std::string>(&parsed)) return answer("error: " + *reason);
  const Command& command = std::get<Command>(parsed);
  if (command.action == Action::Await) return startAwait(command.index);
  // The answer to Quit is written out before the loop is told to stop.
  answer(run(command));
  if (quitting_) MainRunLoop::get().stop();
}

// Unlike perform, leaves a pending await in place, so a change made here can be the one that meets
// it.
std::string Player::obey(const Command& command) {
  if (quitting_) return "error: quitting";
  std::string result = run(command);
  if (quitting_) MainRunLoop::get().stop();
  return result;
}

void Player::endOfInput() {
  // After an earlier Quit there is nothing left to do, and the quit event is not logged twice.
  if (quitting_) return;
  quit();
  MainRunLoop::get().stop();
}

std::string Player::run(const Command& command) {
  switch (command.action) {
    case Action::Next: return step(+1, "no next track");
    case Action::Previous: return step(-1, "no previous track");
    case Action::Jump: return jump(command.index);
    case Action::Append: return append(command.track);
    case Action::Remove: return remove(command.index);
    case Action::Play: return play(true);
    case Action::Pause: return play(false);
    case Action::Queue: return "ok " + describeQueue();
    case Action::Await: break;  // perform() answers it, once the queue meets it
    case Action::Quit: quit(); return "ok";
  }
  return "error: unhandled command";
}

std::string Player::step(std::int64_t by, const char* none) {
  QueueSnapshot now = snapshot(queueManager_);
  std::int64_t target = now.current + by;
  // Checked here as well as in jump to give the caller's own wording: with 3 tracks and current at
  // 2, Next aims at 3 and answers "no next track".
  if (target < 0 || target >= now.count()) return std::string("error: ") + none;
  return jump(target);
}

std::string Player::jump(std::int64_t index) {
  QueueSnapshot now = snapshot(queueManager_);
  if (index < 0 || index >= now.count()) return outOfRange(index, now.count());
  setCurrent(queueManager_, index);
  changedCurrent();
  return "ok";
}

std::string Player::append(const TrackEntry& entry) {
  appendTrack(queueManager_, makeTrack(entry));
  changedCurrent();
  return "ok";
}

// Removal goes through the host's own removeTrackAtIndex:, the method the library's
// skip uses too; the player then reports the changed queue.
std::string Player::remove(std::int64_t index) {
  QueueSnapshot now = snapshot(queueManager_);
  if (index < 0 || index >= now.count()) return outOfRange(index, now.count());
  if (index == now.current) return "error: cannot remove the current track";
  objc::send(queueManager_, sel_registerName("removeTrackAtIndex:"), index);
  changedCurrent();
  return "ok";
}

std::string Player::play(bool playing) {
  setPlaying(queueManager_, playing);
  changedPlayState();
  return "ok";
}

// {"current": N, "tracks": [{"title": …, "albumArtist": …}, …]}
std::string Player::describeQueue() const {
  QueueSnapshot now = snapshot(queueManager_);
  std::string text = "{\"current\": " + std::to_string(now.current) + ", \"tracks\": [";
  bool first = true;
  for (const objc::Id& track : now.tracks->items()) {
    TrackInfo info = trackInfo(track);
    if (!std::exchange(first, false)) text += ", ";
    // dump() quotes and escapes the text, so a line break in a title cannot split the one-line
    // answer.
    text += "{\"title\": " + nlohmann::json(info.title).dump() +
            ", \"albumArtist\": " + nlohmann::json(info.albumArtist).dump() + "}";
  }
  return text + "]}";
}

// `ok T`: T is when the queue was seen to hold `count` tracks, in nanoseconds of the
// steady clock (CLOCK_MONOTONIC), so a driver can time a change that it did not make.
void Player::startAwait(std::int64_t count) {
  // Stored before the check: a change on another thread is then either seen by the check or finds
  // awaited_ set and posts its own. The other order could miss it.
  awaited_ = count;
  answerAwaitIfMet();
}

void Player::answerAwaitIfMet() {
  std::int64_t count = awaited_;
  if (count == kNotAwaiting || snapshot(queueManager_).count() != count) return;
  auto at = std::chrono::steady_clock::now().time_since_epoch();
  // Cleared so that later hops already queued find nothing to answer.
  awaited_ = kNotAwaiting;
  answer("ok " + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(at).count()));
}

void Player::queueChanged() {
  // Spares the loop a hop for each change while nobody waits.
  if (awaited_ == kNotAwaiting) return;
  MainRunLoop::get().runOrPerform([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) answerAwaitIfMet();
  });
}

void Player::quit() {
  quitting_ = true;
  cancelTrackTimer();
  log_->write({{"event", "quit"}});
}

void Player::changedCurrent() {
  objc::send(queueManager_, sel_registerName("updateCurrentTrackAndIndex"));
  restartTrackTimer();
}

void Player::changedPlayState() {
  objc::send(queueManager_, sel_registerName("updatePlayState"));
  restartTrackTimer();
}

// A track plays for trackSeconds from the moment it became current or play resumed.
void Player::restartTrackTimer() {
  // Cancelled even when no new timer follows, which is how a pause stops the clock. Resuming gives
  // the full trackSeconds again, not the remainder.
  cancelTrackTimer();
  if (!options_.trackSeconds || !snapshot(queueManager_).playing) return;
  trackTimer_ = MainRunLoop::get().addTimer(*options_.trackSeconds, 0, [this] { trackEnded(); });
}

void Player::cancelTrackTimer() {
  if (trackTimer_) MainRunLoop::get().cancelTimer(*trackTimer_);
  trackTimer_.reset();
}

// The last track ending stops playback: the queue has run out.
void Player::trackEnded() {
  // The id belongs to the timer now firing; dropping it keeps restartTrackTimer from cancelling
  // that timer inside its own callback.
  trackTimer_.reset();
  QueueSnapshot now = snapshot(queueManager_);
  if (now.current + 1 < now.count()) {
    setCurrent(queueManager_, now.current + 1);
    changedCurrent();
    return;
  }
  // Must precede changedPlayState, which would otherwise find the queue playing and time the last
  // track again.
  setPlaying(queueManager_, false);
  log_->write({{"event", "queueRanOut"}});
  changedPlayState();
}

objc::Id Player::makeTrack(const TrackEntry& entry) {
  // The qualifier picks the free function; a bare makeTrack would call this member again. The
  // fetch delay is keyed by artwork URL and set before the caller queues the track.
  objc::Id track = host::makeTrack(entry);
  if (entry.artwork) setFetchDelay(imageFetcher_, trackInfo(track).artURL, entry.fetchDelayMs);
  return track;
}

}  // namespace host
