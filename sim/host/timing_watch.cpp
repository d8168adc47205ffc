/*
 * Measures two worst delays and reports them as one event when the watch is destroyed. A repeating
 * timer feeds a tick record on the main run loop, while a hook around the messaging send updates
 * process-wide atomics from whichever thread sends. The constructor starts both; the destructor
 * stops only the timer.
 */
#include "sim/host/timing_watch.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/appsupport/messaging_center.h"
#include "platform/runtime/message.h"
#include "platform/substrate/substrate.h"
#include "sim/host/event_log.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
using MainRunLoop = corefoundation::MainRunLoop;

constexpr double kTickSeconds = 0.010;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A failed exchange reloads `seen`, so the loop ends once another thread has stored more: raising
// 5 to 9 while another stores 12 leaves 12.
void raiseTo(std::atomic<std::int64_t>& most, std::int64_t value) {
  std::int64_t seen = most.load(std::memory_order_relaxed);
  while (value > seen && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

// The wrapped send, process-wide: the previous implementation is saved once.
IMP previousSend = nullptr;
std::atomic<std::int64_t> sends{0};
std::atomic<std::int64_t> longestSendNs{0};

using Send = bool (*)(id, SEL, id, id);

bool timedSend(id self, SEL cmd, id name, id userInfo) {
  auto start = Clock::now();
  bool sent = reinterpret_cast<Send>(previousSend)(self, cmd, name, userInfo);
  raiseTo(longestSendNs, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  sends.fetch_add(1, std::memory_order_relaxed);
  return sent;
}

void wrapSend() {
  // Hooking again would save timedSend as its own previous implementation, and each send would
  // then recurse without end.
  if (previousSend) return;
  MSHookMessageEx(objc_getClass(appsupport::kClassName), sel_registerName("sendMessageName:userInfo:"),
                  reinterpret_cast<IMP>(timedSend), &previousSend);
}

}  // namespace

// Main run loop only.
struct TimingWatch::Ticks {
  std::optional<Clock::time_point> last;
  Clock::duration longest{};
  std::int64_t count = 0;

  void tick() {
    auto now = Clock::now();
    // Without a previous tick there is no gap to measure. Ticks at 0, 10 and 35 ms leave 25 ms as
    // the longest.
    if (last && now - *last > longest) longest = now - *last;
    last = now;
    ++count;
  }
};

TimingWatch::TimingWatch(std::shared_ptr<EventLog> log)
    : log_(std::move(log)), ticks_(std::make_shared<Ticks>()) {
  wrapSend();
  // The callbacks hold their own reference, so the record outlives the watch if the loop still
  // keeps one of them.
  auto ticks = ticks_;
  // The first tick, once the loop runs, starts the count.
  MainRunLoop::get().perform([ticks] { ticks->tick(); });
  timer_ = MainRunLoop::get().addTimer(kTickSeconds, kTickSeconds, [ticks] { ticks->tick(); });
}

TimingWatch::~TimingWatch() {
  if (timer_) MainRunLoop::get().cancelTimer(*timer_);
  log_->write({{"event", "timing"},
               {"ticks", ticks_->count},
               {"longestTickGapMs", milliseconds(ticks_->longest)},
               {"sends", sends.load()},
               {"longestSendMs", milliseconds(std::chrono::nanoseconds(longestSendNs.load()))}});
}

}  // namespace host
