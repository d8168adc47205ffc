// The main run loop: work from any thread runs on the loop in order; timers; stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "platform/corefoundation/run_loop.h"
#include "tests/support/run_loop_wait.h"

namespace {

using corefoundation::MainRunLoop;
using pelquin::test::runLoopFor;
using pelquin::test::runLoopUntil;

TEST(MainRunLoop, WorkFromManyThreadsRunsOnTheLoopInEachThreadsOrder) {
  MainRunLoop& loop = MainRunLoop::get();
  constexpr int kThreads = 4, kEach = 200;
  std::map<int, std::vector<int>> seen;  // loop thread only
  int offLoop = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        loop.perform([&, t, i] {
          if (!loop.isLoopThread()) ++offLoop;
          seen[t].push_back(i);
        });
    });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(runLoopUntil([&] {
    std::size_t total = 0;
    for (auto& [t, items] : seen) total += items.size();
    return total == kThreads * kEach;
  }));
  EXPECT_EQ(offLoop, 0);
  for (auto& [t, items] : seen)
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(items[i], i) << "thread " << t;
}

TEST(MainRunLoop, IsTheMainThreadsOnly) {
  MainRunLoop& loop = MainRunLoop::get();
  EXPECT_TRUE(loop.isLoopThread());
  bool other = true;
  std::thread([&] { other = loop.isLoopThread(); }).join();
  EXPECT_FALSE(other);
}

TEST(MainRunLoop, TimersFireOnceOrRepeatUntilCancelled) {
  MainRunLoop& loop = MainRunLoop::get();
  int once = 0, repeated = 0, cancelled = 0;
  loop.addTimer(0.005, 0, [&] { ++once; });
  MainRunLoop::TimerId repeating = 0;
  repeating = loop.addTimer(0.001, 0.002, [&] {
    if (++repeated == 5) loop.cancelTimer(repeating);  // from inside its own callback
  });
  MainRunLoop::TimerId never = loop.addTimer(0.01, 0, [&] { ++cancelled; });
  loop.cancelTimer(never);
  runLoopFor(std::chrono::milliseconds(60));
  EXPECT_EQ(once, 1);
  EXPECT_EQ(repeated, 5);
  EXPECT_EQ(cancelled, 0);
}

TEST(MainRunLoop, TimersAddedAndCancelledFromAnotherThread) {
  MainRunLoop& loop = MainRunLoop::get();
  std::atomic<int> fired{0}, cancelledFired{0};
  std::thread([&] {
    loop.addTimer(0.002, 0, [&] { fired += loop.isLoopThread() ? 1 : 100; });
    MainRunLoop::TimerId never = loop.addTimer(0.004, 0, [&] { ++cancelledFired; });
    loop.cancelTimer(never);
  }).join();
  runLoopFor(std::chrono::milliseconds(30));
  EXPECT_EQ(fired.load(), 1);
  EXPECT_EQ(cancelledFired.load(), 0);
}

TEST(MainRunLoop, StopFromAnotherThreadEndsRunAndRunResumesLater) {
  MainRunLoop& loop = MainRunLoop::get();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    loop.stop();
  });
  auto start = std::chrono::steady_clock::now();
  loop.run();
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // Queued while stopped: runs at the next run.
  bool ran = false;
  loop.perform([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(runLoopUntil([&] { return ran; }));
}

TEST(MainRunLoop, StopBeforeRunMakesTheNextRunReturnAtOnce) {
  MainRunLoop& loop = MainRunLoop::get();
  std::thread([&] { loop.stop(); }).join();
  bool rescued = false;
  MainRunLoop::TimerId rescue = loop.addTimer(1.0, 0, [&] {
    rescued = true;
    loop.stop();
  });
  loop.run();
  loop.cancelTimer(rescue);
  EXPECT_FALSE(rescued);
}

}  // namespace
