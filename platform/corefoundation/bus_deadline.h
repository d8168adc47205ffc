// For platform pieces only: processing a connection with a deadline.
//
// sd_bus_call and the synchronous sd_bus_add_match wait for as long as the daemon is
// stopped; this loop of sd_bus_process and sd_bus_wait returns at its deadline instead.
// It processes the connection, so only its owning thread may call it, and never on a
// connection that an event loop processes.
#pragma once

#include <chrono>
#include <functional>

#include "platform/corefoundation/bus_handles.h"

namespace corefoundation::bus {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// Sends the method call `call` and processes `bus` until its reply (or error reply)
// arrives, which goes to `onReply`. 0; -ETIMEDOUT at the deadline, when `onReply` is never
// called; or the connection's error.
PLATFORM_EXPORT int callBefore(sd_bus* bus, sd_bus_message* call, Deadline deadline,
                               const std::function<void(sd_bus_message* reply)>& onReply);

}  // namespace corefoundation::bus
