/*
 * Keeps one timer that calls `retry_` when the wait ends, and lengthens the following wait each
 * time one is set.
 */
#include "desktop/notify/start_backoff.h"

#include <algorithm>

namespace ctl {

int StartBackoff::failed(bool& first) {
  first = !failing_;
  failing_ = true;
  sd_event_source* raw = nullptr;
  int r = sd_event_add_time_relative(loop_, &raw, CLOCK_MONOTONIC, static_cast<std::uint64_t>(next_.count()),
                                     0, onTimer, this);
  if (r < 0) return r;
  timer_.reset(raw);
  // Doubled only once the timer is set: waits run 1, 2, 4 and so on to 64 s, then stay there.
  next_ = std::min<std::chrono::microseconds>(next_ * 2, kLongest);
  return 0;
}

void StartBackoff::over() {
  timer_.reset();
  failing_ = false;
  next_ = kFirst;
}

int StartBackoff::onTimer(sd_event_source*, std::uint64_t, void* userdata) {
  auto& self = *static_cast<StartBackoff*>(userdata);
  // The source goes once it has fired; `retry` may start the next wait.
  sim::EventSourcePtr fired = std::move(self.timer_);
  self.retry_();
  return 0;
}

}  // namespace ctl
