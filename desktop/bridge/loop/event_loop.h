// The bridge's one event loop: the platform's main run loop, which is an sd-event loop
// and where Darwin notifications (the commands) arrive. Sources attach their own
// descriptors and timers here, each owned by one RAII object, so that nothing of the
// bridge ever waits outside it. Loop thread only.
#pragma once

#include <systemd/sd-event.h>

#include <chrono>
#include <functional>
#include <memory>

#include "common/bus_ptr.h"

namespace bridge {

using sim::EventSourcePtr;

sd_event* eventLoop();

// Runs the loop on main's thread until stopLoop(); 0.
int runLoop();
// Makes runLoop() return; from any thread (main's signal watcher).
void stopLoop() noexcept;

// One timer, idle until armed. Arming again replaces the deadline; destroying it or
// cancel() means the callback will not run. The callback may destroy or re-arm it.
class Timer {
public:
  explicit Timer(std::function<void()> fire) : fire_(std::move(fire)) {}
  void arm(std::chrono::microseconds after);
  void cancel() noexcept { source_.reset(); }
  bool armed() const noexcept { return source_ != nullptr; }

private:
  static int onTime(sd_event_source*, std::uint64_t, void* self) noexcept;
  std::function<void()> fire_;
  EventSourcePtr source_;
};

// A descriptor watched for the epoll events asked (EPOLLIN, EPOLLOUT), borrowed, not
// closed. The callback gets the events seen and may destroy the watch.
class FdWatch {
public:
  FdWatch(int fd, std::uint32_t events, std::function<void(std::uint32_t)> ready);
  // Negative errno when the descriptor cannot be watched.
  int error() const noexcept { return error_; }

private:
  static int onReady(sd_event_source*, int, std::uint32_t events, void* self) noexcept;
  std::function<void(std::uint32_t)> ready_;
  EventSourcePtr source_;
  int error_ = 0;
};

}  // namespace bridge
