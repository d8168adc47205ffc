/*
 * Alternates processing and waiting on the bus until nothing is queued, a call fails or the
 * deadline passes.
 */
#include "common/bus_flush.h"

#include <cstdint>

namespace sim {

void flushBriefly(sd_bus* bus, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::uint64_t queued = 0;
    if (sd_bus_get_n_queued_write(bus, &queued) < 0 || queued == 0) return;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline || sd_bus_process(bus, nullptr) < 0) return;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    // Waits only for the time left, so repeated wakeups cannot stretch the limit.
    if (sd_bus_wait(bus, static_cast<std::uint64_t>(left.count())) < 0) return;
  }
}

}  // namespace sim
