// The running listener on the bus beside its messaging center: a connection of its own
// that owns listenerBusName(), answers Status on kListenerPath, and tells when the bus
// goes away (the daemon ended), which the center's connection never says. The main run
// loop watches its descriptor, so everything happens on the loop thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "desktop/shared/session_bus.h"
#include "desktop/state/status_rendering.h"
#include "platform/corefoundation/run_loop.h"

namespace ctl {

class ListenerEndpoint {
public:
  // Takes the name on `bus`; throws ToolError when it cannot (another listener has it).
  // `status` gives Status's answer; `onGone` is called once, when the connection ends.
  using Status = std::function<std::shared_ptr<const StatusRendering>()>;
  ListenerEndpoint(sim::BusPtr bus, Status status, std::function<void()> onGone);
  ~ListenerEndpoint();
  ListenerEndpoint(const ListenerEndpoint&) = delete;
  ListenerEndpoint& operator=(const ListenerEndpoint&) = delete;

private:
  static int onStatus(sd_bus_message* call, void* userdata, sd_bus_error* error) noexcept;
  void process();

  sim::BusPtr bus_;
  Status status_;
  std::function<void()> onGone_;
  // After bus_, so that it goes first: a slot holds its bus, also when the constructor throws.
  sim::BusSlotPtr object_;
  corefoundation::MainRunLoop::ReadSource watch_;
  std::optional<corefoundation::MainRunLoop::TimerId> retry_;
};

}  // namespace ctl
