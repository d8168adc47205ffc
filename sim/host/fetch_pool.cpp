#include "sim/host/fetch_pool.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace host {

FetchPool::FetchPool(int workers) {
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

FetchPool::~FetchPool() { shutDown(); }

void FetchPool::submit(Clock::time_point due, Job job) {
  {
    std::lock_guard guard(lock_);
    if (stopping_) return;
    jobs_.emplace(due, std::move(job));
  }
  // One worker is enough: it takes the earliest job or waits for its time.
  bell_.signal();
}

std::size_t FetchPool::waitIdle(Clock::time_point deadline) {
  std::unique_lock guard(lock_);
  idle_.wait_until(guard, deadline, [this] { return jobs_.empty() && running_ == 0; });
  return jobs_.size() + static_cast<std::size_t>(running_);
}

void FetchPool::shutDown() {
  std::multimap<Clock::time_point, Job> dropped;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  bell_.signal();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
  // `dropped` goes here, outside the lock: a job's captures may release objects.
}

// Takes the earliest job once it is due and runs it outside the lock. The bell is
// cleared before the jobs are looked at, so a ring after the look wakes the sleep after.
void FetchPool::work() {
  for (;;) {
    bell_.clear();
    Clock::time_point wake = Clock::time_point::max();
    {
      std::unique_lock guard(lock_);
      if (stopping_) {
        guard.unlock();
        bell_.signal();  // for the workers still asleep
        return;
      }
      if (!jobs_.empty() && jobs_.begin()->first <= Clock::now()) {
        Job job = std::move(jobs_.begin()->second);
        jobs_.erase(jobs_.begin());
        // This worker may have been the one waiting for the next job's time: pass that on.
        if (!jobs_.empty()) bell_.signal();
        ++running_;
        guard.unlock();
        job();
        job = nullptr;
        guard.lock();
        if (--running_ == 0 && jobs_.empty()) idle_.notify_all();
        continue;
      }
      if (!jobs_.empty()) wake = jobs_.begin()->first;
    }
    sleepUntil(wake);
  }
}

void FetchPool::sleepUntil(Clock::time_point until) const {
  pollfd bell{bell_.fd(), POLLIN, 0};
  if (until == Clock::time_point::max()) {
    while (::poll(&bell, 1, -1) < 0 && errno == EINTR) {
    }
    return;
  }
  auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
  if (left.count() <= 0) return;
  timespec timeout{static_cast<std::time_t>(left.count() / 1'000'000'000),
                   static_cast<long>(left.count() % 1'000'000'000)};
  ::ppoll(&bell, 1, &timeout, nullptr);  // EINTR: the loop looks again
}

}  // namespace host
