// The host's player: the queue's position and play state, changed by the commands read
// on standard input and by the track timer. Every change is followed by the host's own
// report of it, updateCurrentTrackAndIndex or updatePlayState, sent through dispatch to
// the queue manager, as the real app does, so that whatever hooks those methods sees it.
//
// Runs on the main run loop only: every method but queueChanged is called there.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/corefoundation/run_loop.h"
#include "platform/runtime/class.h"
#include "sim/host/command.h"
#include "sim/host/queue_manager.h"

namespace host {

class EventLog;  // event_log.h; only its writers need the JSON it takes

class Player {
public:
  struct Options {
    std::optional<double> trackSeconds;  // advance by itself after this long
    std::filesystem::path base;          // folder of the queue file
  };

  Player(objc::Id queueManager, objc::Id imageFetcher, std::shared_ptr<EventLog> log, Options options);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Puts the queue file's tracks into the queue and starts playing.
  void load(const QueueEntries& queue);
  // Performs one command line and writes its one answer line to standard output.
  void perform(const std::string& line);
  // One command from another road than standard input (the MPRIS player): the same
  // work, its answer returned instead of written.
  std::string obey(const Command& command);
  // Standard input ended: quits without an answer.
  void endOfInput();
  // From the queue's observer, on any thread: answers an await the queue now meets.
  void queueChanged();

private:
  std::string run(const Command& command);
  std::string step(std::int64_t by, const char* none);
  std::string jump(std::int64_t index);
  std::string append(const TrackEntry& entry);
  std::string remove(std::int64_t index);
  std::string play(bool playing);
  std::string describeQueue() const;
  void startAwait(std::int64_t count);
  void answerAwaitIfMet();
  void quit();

  void changedCurrent();
  void changedPlayState();
  void restartTrackTimer();
  void cancelTrackTimer();
  void trackEnded();
  objc::Id makeTrack(const TrackEntry& entry);

  objc::Id queueManager_, imageFetcher_;
  std::shared_ptr<EventLog> log_;
  Options options_;
  std::optional<corefoundation::MainRunLoop::TimerId> trackTimer_;
  bool quitting_ = false;
  static constexpr std::int64_t kNotAwaiting = -1;  // an await's count is never below 0
  // The count of an await not answered yet; read on other threads, written on the loop.
  std::atomic<std::int64_t> awaited_ = kNotAwaiting;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for hops to the loop
  QueueObserver observer_;
};

}  // namespace host
