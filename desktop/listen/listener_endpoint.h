// The running listener on the bus beside its messaging center: a connection of its own
// that owns listenerBusName(), answers Status on kListenerPath, and tells when the bus
// goes away (the daemon ended), which the center's connection never says. The main run
// loop watches its descriptor, so everything happens on the loop thread.
//
// An answer may be 16 MiB, and any client may ask without reading: answers leave one at
// a time, the next only once the connection has written the last one out and the loop
// has had time for everything else (large answers are paced), the clients that wait
// taking turns. A client has at most kWaitingPerClient calls waiting; a call
// past them is refused at once (LimitsExceeded), so what a client that never reads
// costs the listener is its few calls, and its answers are lost, not the listener's
// memory or other clients' time.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "desktop/shared/session_bus.h"
#include "desktop/state/status_rendering.h"
#include "platform/corefoundation/run_loop.h"

namespace ctl {

class ListenerEndpoint {
public:
  static constexpr std::size_t kWaitingPerClient = 2;

  // Takes the name on `bus`; throws ToolError when it cannot (another listener has it).
  // `status` gives Status's answer; `onGone` is called once, when the connection ends.
  using Status = std::function<std::shared_ptr<const StatusRendering>()>;
  ListenerEndpoint(sim::BusPtr bus, Status status, std::function<void()> onGone);
  ~ListenerEndpoint();
  ListenerEndpoint(const ListenerEndpoint&) = delete;
  ListenerEndpoint& operator=(const ListenerEndpoint&) = delete;

private:
  using Call = sim::BusMessagePtr;

  static int onStatus(sd_bus_message* call, void* userdata, sd_bus_error* error) noexcept;
  void process();
  // Answers the next waiting call, in turn, while nothing is left to write.
  void answerWaiting();
  void answer(sd_bus_message* call);

  sim::BusPtr bus_;
  Status status_;
  std::function<void()> onGone_;
  // After bus_, so that it goes first: a slot holds its bus, also when the constructor throws.
  sim::BusSlotPtr object_;
  std::map<std::string, std::deque<Call>> waiting_;   // by the caller's unique name
  std::deque<std::string> turns_;                     // the callers with calls waiting, next first
  std::chrono::steady_clock::time_point nextAnswer_;  // no answer leaves before
  corefoundation::MainRunLoop::ReadSource watch_;
  std::optional<corefoundation::MainRunLoop::TimerId> retry_;
};

}  // namespace ctl
