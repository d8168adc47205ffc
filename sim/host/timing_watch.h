// What the app would feel of the library and the platform, for tests (--timing): the
// longest gap between the ticks of a 10 ms timer on the main run loop, and the longest
// -[CPDistributedMessagingCenter sendMessageName:userInfo:], from any thread.
//
// Make it on the main thread once the libraries are injected (the messaging center's
// class comes with them) and before the loop runs; one per process, as the send is
// wrapped for good. Its destructor, after the loop has stopped, writes
//   {"event": "timing", "ticks": N, "longestTickGapMs": G, "sends": N, "longestSendMs": S}
#pragma once

#include <memory>
#include <optional>

#include "platform/corefoundation/run_loop.h"

namespace host {

class EventLog;  // event_log.h; only its writers need the JSON it takes

class TimingWatch {
public:
  explicit TimingWatch(std::shared_ptr<EventLog> log);
  ~TimingWatch();
  TimingWatch(const TimingWatch&) = delete;
  TimingWatch& operator=(const TimingWatch&) = delete;

private:
  struct Ticks;
  std::shared_ptr<EventLog> log_;
  std::shared_ptr<Ticks> ticks_;
  std::optional<corefoundation::MainRunLoop::TimerId> timer_;
};

}  // namespace host
