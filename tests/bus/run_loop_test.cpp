// The main run loop: work from any thread runs on the loop in order; timers; stop;
// descriptors watched for reading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "platform/corefoundation/run_loop.h"
#include "tests/support/run_loop_wait.h"

namespace {

using corefoundation::MainRunLoop;
using pelquin::test::runLoopFor;
using pelquin::test::runLoopUntil;

// Drives the process's one MainRunLoop from the main thread: work, timers and watched descriptors
// are set up while the loop stands still, then runLoopFor, runLoopUntil or run lets it turn and
// the counters are checked. As the loop is shared, a test must leave no timer or source behind
// whose callback refers to its locals. Checks that something does not happen need a fixed stretch
// of turning; the others can wait for a condition.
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
  // Order is checked within a thread only; items of different threads may interleave, hence one
  // list per thread.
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
  // First due after 1 ms, then every 2 ms, so the fifth firing comes at about 9 ms and the 60 ms
  // below leave ample time for a sixth to show.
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
    // One sum tells the failures apart: 1 is a single call on the loop, 2 a second call, 100 a
    // call on another thread.
    loop.addTimer(0.002, 0, [&] { fired += loop.isLoopThread() ? 1 : 100; });
    MainRunLoop::TimerId never = loop.addTimer(0.004, 0, [&] { ++cancelledFired; });
    // The main thread is waiting in join, so the loop cannot fire this timer before it is
    // cancelled.
    loop.cancelTimer(never);
  }).join();
  runLoopFor(std::chrono::milliseconds(30));
  EXPECT_EQ(fired.load(), 1);
  EXPECT_EQ(cancelledFired.load(), 0);
}

TEST(MainRunLoop, StopFromAnotherThreadEndsRunAndRunResumesLater) {
  MainRunLoop& loop = MainRunLoop::get();
  std::thread stopper([&] {
    // Gives run time to begin. Should stop come first after all, the next run still returns, as
    // the test below checks.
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
  // Without a remembered stop, run would not return by itself; this timer ends it after a second
  // and the flag then fails the test.
  MainRunLoop::TimerId rescue = loop.addTimer(1.0, 0, [&] {
    rescued = true;
    loop.stop();
  });
  loop.run();
  // The callback refers to locals of this test and must not outlive it.
  loop.cancelTimer(rescue);
  EXPECT_FALSE(rescued);
}

// Reads the one byte a test writes, so that the pipe is not readable again.
void readByte(int fd) {
  char byte;
  ASSERT_EQ(::read(fd, &byte, 1), 1);
}

TEST(MainRunLoop, WatchedDescriptorCallsBackOnTheLoopWhenReadableUntilTheSourceGoes) {
  MainRunLoop& loop = MainRunLoop::get();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int calls = 0, offLoop = 0;
  MainRunLoop::ReadSource source = loop.watchReadable(fds[0], [&] {
    if (!loop.isLoopThread()) ++offLoop;
    ++calls;
    readByte(fds[0]);
  });
  ASSERT_TRUE(source);
  runLoopFor(std::chrono::milliseconds(20));
  EXPECT_EQ(calls, 0) << "called with nothing to read";

  std::thread([&] { ASSERT_EQ(::write(fds[1], "a", 1), 1); }).join();
  EXPECT_TRUE(runLoopUntil([&] { return calls == 1; }));
  EXPECT_EQ(offLoop, 0);

  source = {};
  ASSERT_EQ(::write(fds[1], "b", 1), 1);
  runLoopFor(std::chrono::milliseconds(20));
  EXPECT_EQ(calls, 1) << "called after the source was removed";

  // Removed from inside its own callback: the byte stays unread, so a source still
  // there would be called on every turn.
  int selfRemoved = 0;
  MainRunLoop::ReadSource once;
  once = loop.watchReadable(fds[0], [&] {
    ++selfRemoved;
    once = {};
  });
  // The byte "b" from above is still in the pipe, so the new source is readable from the first
  // turn.
  runLoopFor(std::chrono::milliseconds(20));
  EXPECT_EQ(selfRemoved, 1);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(MainRunLoop, DescriptorsEpollRefusesAreReportedNotWatched) {
  std::FILE* regular = std::tmpfile();
  ASSERT_NE(regular, nullptr);
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(devNull, 0);
  // epoll accepts neither regular files nor /dev/null, which have no readiness to wait for, so the
  // source comes back empty.
  for (int fd : {::fileno(regular), devNull}) {
    bool called = false;
    MainRunLoop::ReadSource source = MainRunLoop::get().watchReadable(fd, [&] { called = true; });
    EXPECT_FALSE(source) << "fd " << fd;
    runLoopFor(std::chrono::milliseconds(5));
    EXPECT_FALSE(called);
  }
  ::close(devNull);
  std::fclose(regular);
}

}  // namespace
