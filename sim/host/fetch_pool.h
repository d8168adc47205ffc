// Private to the image fetcher: worker threads that run jobs at their due time.
//
// The main thread submits, and must never wait on a worker: idle workers sleep in poll()
// on an eventfd, which a submit writes, rather than on a condition variable. glibc's
// pthread_cond_signal can itself wait, for a waiter it woke earlier to be scheduled, and
// on a loaded machine that held the main loop up for a scheduler slice (2 to 7 ms) while
// the woken worker waited for a core.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/wake_up.h"

namespace host {

class FetchPool {
public:
  using Clock = std::chrono::steady_clock;
  using Job = std::function<void()>;

  explicit FetchPool(int workers);
  ~FetchPool();
  FetchPool(const FetchPool&) = delete;
  FetchPool& operator=(const FetchPool&) = delete;

  // Runs `job` on a worker once `due` has come; jobs due together run in submit order.
  void submit(Clock::time_point due, Job job);
  // Waits until every job submitted has run, or `deadline` has come; the number of jobs
  // not yet finished then (0 when all did). Jobs submitted meanwhile are waited for too.
  std::size_t waitIdle(Clock::time_point deadline);
  // Joins the workers and drops the jobs not yet started. Idempotent.
  void shutDown();

private:
  void work();
  // Sleeps until the bell rings or `until` has come (never, when it is max()).
  void sleepUntil(Clock::time_point until) const;

  std::mutex lock_;
  std::condition_variable idle_;                // waitIdle's, which the main thread only waits on
  std::multimap<Clock::time_point, Job> jobs_;  // lock_
  int running_ = 0;                             // lock_
  bool stopping_ = false;                       // lock_
  // Rung for a new job or the shutdown; a worker that answers it and leaves work undone
  // (more jobs, the other workers to stop) rings it again.
  sim::WakeUp bell_;
  std::vector<std::thread> workers_;
};

}  // namespace host
