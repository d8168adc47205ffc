#include "sim/host/fetch_pool.h"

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
  // One worker is enough: any idle one takes the earliest job or waits for its time.
  changed_.notify_one();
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
  changed_.notify_all();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
  // `dropped` goes here, outside the lock: a job's captures may release objects.
}

// Takes the earliest job once it is due and runs it outside the lock.
void FetchPool::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    if (stopping_) return;
    if (jobs_.empty()) {
      changed_.wait(guard);
      continue;
    }
    auto first = jobs_.begin();
    // A copy: another worker may take this job, and free its node, while this one waits.
    const Clock::time_point due = first->first;
    if (due > Clock::now()) {
      changed_.wait_until(guard, due);
      continue;
    }
    Job job = std::move(first->second);
    jobs_.erase(first);
    // This worker may have been the one waiting for the next job's time: pass that on.
    if (!jobs_.empty()) changed_.notify_one();
    ++running_;
    guard.unlock();
    job();
    job = nullptr;
    guard.lock();
    if (--running_ == 0 && jobs_.empty()) idle_.notify_all();
  }
}

}  // namespace host
