// Closing a program's own sd-bus connection without losing what it has just queued (a
// method's reply, a last notification): written for a moment at most, never forever, as
// sd_bus_flush would wait while the daemon is stopped.
#pragma once

#include <chrono>

#include <systemd/sd-bus.h>

namespace sim {

// Processes `bus` until its write queue is empty or `limit` has passed.
void flushBriefly(sd_bus* bus, std::chrono::milliseconds limit);

}  // namespace sim
