// Private to the image fetcher: worker threads that run jobs at their due time.
#pragma once

#include <chrono>
#include <condition_variable>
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
  // Joins the workers and drops the jobs not yet started. Idempotent.
  void shutDown();

private:
  void work();

  std::mutex lock_;
  std::condition_variable changed_;
  std::multimap<Clock::time_point, Job> jobs_;  // lock_
  bool stopping_ = false;                       // lock_
  std::vector<std::thread> workers_;
};

}  // namespace host
