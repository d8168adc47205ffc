// The wait after the bus failed to start the notification server, so that a server that
// cannot start (dunst without a display, say) is not started again for every
// announcement: 1 s after the first failure, twice the last wait after each further one,
// at most kLongest; the shortest again once a server is back.
//
// Lives on the main run loop, whose sd-event it is given.
#pragma once

#include <chrono>
#include <functional>

#include <systemd/sd-event.h>

#include "common/bus_ptr.h"

namespace ctl {

class StartBackoff {
public:
  static constexpr std::chrono::seconds kFirst{1};
  static constexpr std::chrono::seconds kLongest{64};

  // `retry` runs on the loop when a wait ends.
  StartBackoff(sd_event* loop, std::function<void()> retry) : loop_(loop), retry_(std::move(retry)) {}

  // Starts the next wait. True for the first failure since a server was last back (or
  // ever), which is the one to tell the user about. A negative errno when the wait cannot
  // be set up; `retry` then never runs for it.
  int failed(bool& first);
  // A server answers or took the name: no wait, and the next failure waits kFirst.
  void over();
  bool waiting() const { return bool(timer_); }

private:
  static int onTimer(sd_event_source* source, std::uint64_t usec, void* userdata);

  sd_event* loop_;
  std::function<void()> retry_;
  std::chrono::microseconds next_ = kFirst;
  bool failing_ = false;
  sim::EventSourcePtr timer_;
};

}  // namespace ctl
