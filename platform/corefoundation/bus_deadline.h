// For platform pieces only: processing a connection with a deadline.
//
// sd_bus_flush, sd_bus_call and the synchronous sd_bus_add_match wait for as long as the
// daemon is stopped; these loops of sd_bus_process, sd_bus_get_n_queued_write and
// sd_bus_wait return at their deadline instead. They process the connection, so only its
// owning thread may call them, and never on a connection that an event loop processes.
#pragma once

#include <chrono>
#include <functional>

#include "platform/corefoundation/bus_handles.h"

namespace corefoundation::bus {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// Processes `bus` until every queued message has left the process. 0; -ETIMEDOUT at the
// deadline; or the connection's error (negative errno).
PLATFORM_EXPORT int flushBefore(sd_bus* bus, Deadline deadline) noexcept;

// Processes `bus` until the daemon has answered its Hello (sd_bus_is_ready), and reads
// what came with the answer. 0; -ETIMEDOUT at the deadline; or the connection's error.
PLATFORM_EXPORT int readyBefore(sd_bus* bus, Deadline deadline) noexcept;

// Sends the method call `call` and processes `bus` until its reply (or error reply)
// arrives, which goes to `onReply`. 0; -ETIMEDOUT at the deadline, when `onReply` is never
// called; or the connection's error.
PLATFORM_EXPORT int callBefore(sd_bus* bus, sd_bus_message* call, Deadline deadline,
                               const std::function<void(sd_bus_message* reply)>& onReply);

}  // namespace corefoundation::bus
