// Private to the image fetcher: worker threads that run jobs at their due time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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

  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable idle_;
  std::multimap<Clock::time_point, Job> jobs_;  // lock_
  int running_ = 0;                             // lock_
  bool stopping_ = false;                       // lock_
  std::vector<std::thread> workers_;
};

}  // namespace host
