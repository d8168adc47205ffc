/*
 * Wraps the main run loop's sd-event sources in objects that own them. A callback gets its object
 * back through the userdata pointer, copies the stored function and runs the copy under a guard.
 * Since that pointer is the raw `this`, a Timer or FdWatch must stay at one address while its
 * source lives.
 */
#include "desktop/bridge/loop/event_loop.h"

#include <cstdio>
#include <exception>

#include "platform/corefoundation/run_loop.h"

namespace bridge {

namespace {

// No exception may cross sd-event: one that escapes a callback is a bug, said and fatal.
template <typename Work>
int guarded(Work&& work) noexcept {
  try {
    work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelquin-bridge: uncaught error in the event loop: %s\n", e.what());
    std::terminate();
  }
  return 0;
}

}  // namespace

sd_event* eventLoop() { return static_cast<sd_event*>(corefoundation::MainRunLoop::get().eventLoop()); }

int runLoop() {
  corefoundation::MainRunLoop::get().run();
  return 0;
}

void stopLoop() noexcept { corefoundation::MainRunLoop::get().stop(); }

void Timer::arm(std::chrono::microseconds after) {
  std::uint64_t now = 0;
  sd_event_now(eventLoop(), CLOCK_MONOTONIC, &now);
  const auto at = now + static_cast<std::uint64_t>(after.count());
  if (source_) {
    sd_event_source_set_time(source_.get(), at);
    sd_event_source_set_enabled(source_.get(), SD_EVENT_ONESHOT);
    return;
  }
  sd_event_source* raw = nullptr;
  // Accuracy 0 means sd-event's default of 250 ms, so the callback may come that much after its
  // deadline.
  if (sd_event_add_time(eventLoop(), &raw, CLOCK_MONOTONIC, at, 0, onTime, this) >= 0) source_.reset(raw);
}

int Timer::onTime(sd_event_source*, std::uint64_t, void* self) noexcept {
  auto* timer = static_cast<Timer*>(self);
  // The source is spent: dropped first, so that the callback may arm it anew.
  timer->source_.reset();
  // Run from a copy: the callback may destroy the Timer, and fire_ with it, so nothing here
  // touches `timer` afterwards.
  std::function<void()> fire = timer->fire_;
  return guarded(fire);
}

FdWatch::FdWatch(int fd, std::uint32_t events, std::function<void(std::uint32_t)> ready)
    : ready_(std::move(ready)) {
  sd_event_source* raw = nullptr;
  error_ = sd_event_add_io(eventLoop(), &raw, fd, events, onReady, this);
  if (error_ >= 0) {
    source_.reset(raw);
    error_ = 0;
  }
}

int FdWatch::onReady(sd_event_source*, int, std::uint32_t events, void* self) noexcept {
  // Copied for the same reason as in Timer::onTime.
  std::function<void(std::uint32_t)> ready = static_cast<FdWatch*>(self)->ready_;
  return guarded([&] { ready(events); });
}

}  // namespace bridge
