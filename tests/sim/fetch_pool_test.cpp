// The host fetcher's worker threads: jobs at their due time and in order, none lost when
// many are submitted at once, and a shutdown that reaches every sleeping worker.
#include "sim/host/fetch_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using host::FetchPool;
using Clock = FetchPool::Clock;
using namespace std::chrono_literals;

TEST(FetchPool, RunsEachJobAtItsTimeEarliestFirstTiesInSubmitOrder) {
  FetchPool pool(1);
  std::this_thread::sleep_for(20ms);  // the worker asleep: only the submits can wake it
  std::mutex lock;
  std::vector<std::string> ran;
  bool early = false;
  auto now = Clock::now();
  auto job = [&](std::string name, Clock::time_point due) {
    pool.submit(due, [&, name, due] {
      std::lock_guard guard(lock);
      early |= Clock::now() < due;
      ran.push_back(name);
    });
  };
  job("last", now + 60ms);
  job("first", now + 20ms);
  job("tie a", now + 40ms);
  job("tie b", now + 40ms);
  EXPECT_EQ(pool.waitIdle(Clock::now() + 10s), 0u);
  std::lock_guard guard(lock);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "tie a", "tie b", "last"}));
  EXPECT_FALSE(early);
}

// In bursts, so that the workers run dry and fall asleep between them many times over.
TEST(FetchPool, RunsEveryJobSubmittedFromManyThreadsAtOnce) {
  constexpr int kThreads = 4, kBursts = 50, kJobsABurst = 10;
  FetchPool pool(2);
  std::atomic<int> ran{0};
  std::vector<std::thread> submitters;
  for (int t = 0; t < kThreads; ++t)
    submitters.emplace_back([&] {
      for (int b = 0; b < kBursts; ++b) {
        for (int j = 0; j < kJobsABurst; ++j) pool.submit(Clock::now(), [&] { ++ran; });
        std::this_thread::sleep_for(200us);
      }
    });
  for (auto& s : submitters) s.join();
  EXPECT_EQ(pool.waitIdle(Clock::now() + 20s), 0u);
  EXPECT_EQ(ran.load(), kThreads * kBursts * kJobsABurst);
}

TEST(FetchPool, ShutDownWakesEverySleepingWorkerAndDropsJobsNotYetDue) {
  std::atomic<bool> ran{false};
  FetchPool pool(3);
  std::this_thread::sleep_for(20ms);  // every worker asleep
  pool.submit(Clock::now() + 1h, [&] { ran = true; });
  auto before = Clock::now();
  pool.shutDown();  // returns once all three have been woken and joined
  EXPECT_LT(Clock::now() - before, 5s);
  EXPECT_FALSE(ran);
  EXPECT_EQ(pool.waitIdle(Clock::now()), 0u);
}

}  // namespace
