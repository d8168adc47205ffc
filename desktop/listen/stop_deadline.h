// How long a signal waits for the listener to stop. A signal asks the run loop to stop,
// which it does between two pieces of work; a piece that holds the loop longer (a
// message of a million keys takes seconds) is not waited for past the deadline: the
// process ends there, with the status a signal gives (0), as a user who pressed Ctrl-C
// expects whatever the listener was doing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ctl {

class StopDeadline {
public:
  explicit StopDeadline(std::chrono::milliseconds grace) : grace_(grace) {}

  // On the signal watcher's thread: stops the main run loop, then waits until left()
  // or the grace has passed, and past it ends the process at once (no destructor runs:
  // the main thread is still inside its work).
  void signalled();

  // On the main thread, once the loop has returned: what follows (the last flush of
  // standard output) keeps bounds of its own. Locking: takes mutex_.
  void left();

  // left() however the scope it guards is left (an exception too), so that a signal
  // that came meanwhile leaves the watcher's thread free to be joined. Declare it after
  // the signal watcher, so that it runs before the watcher is destroyed.
  class LeftOnExit {
  public:
    explicit LeftOnExit(StopDeadline& deadline) : deadline_(deadline) {}
    ~LeftOnExit() { deadline_.left(); }
    LeftOnExit(const LeftOnExit&) = delete;
    LeftOnExit& operator=(const LeftOnExit&) = delete;

  private:
    StopDeadline& deadline_;
  };

private:
  std::chrono::milliseconds grace_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool left_ = false;
};

}  // namespace ctl
