/*
 * Both functions block in the main run loop until a timer of their own stops it, then cancel that
 * timer. The polling callback refers to locals of its caller, so it must not outlive the call.
 */
#include "tests/support/run_loop_wait.h"

#include "platform/corefoundation/run_loop.h"

namespace pelquin::test {

using corefoundation::MainRunLoop;

bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) return true;
  MainRunLoop& loop = MainRunLoop::get();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool held = false;
  MainRunLoop::TimerId poll = loop.addTimer(0.002, 0.002, [&] {
    // Checked before the clock, so a condition that first holds on the tick past the deadline
    // still counts as held.
    held = done();
    if (held || std::chrono::steady_clock::now() >= deadline) loop.stop();
  });
  loop.run();
  loop.cancelTimer(poll);
  return held;
}

void runLoopFor(std::chrono::milliseconds duration) {
  MainRunLoop& loop = MainRunLoop::get();
  MainRunLoop::TimerId end =
      loop.addTimer(static_cast<double>(duration.count()) / 1000.0, 0, [&loop] { loop.stop(); });
  loop.run();
  loop.cancelTimer(end);
}

}  // namespace pelquin::test
