/*
 * Stops the run loop, then waits on left_ under the mutex, so a left() that came before the wait
 * still ends it.
 */
#include "desktop/listen/stop_deadline.h"

#include <unistd.h>

#include "platform/corefoundation/run_loop.h"

namespace ctl {

void StopDeadline::signalled() {
  corefoundation::MainRunLoop::get().stop();
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, grace_, [this] { return left_; })) ::_exit(0);
}

void StopDeadline::left() {
  {
    std::lock_guard lock(mutex_);
    left_ = true;
  }
  changed_.notify_all();
}

}  // namespace ctl
