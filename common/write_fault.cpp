#include "common/write_fault.h"

#include <atomic>
#include <cstdint>

namespace sim {

namespace {

// Set once at start, read by the writer's threads.
std::atomic<std::int64_t> pauseMicros{0};

}  // namespace

void setWritePause(std::chrono::microseconds pause) {
  pauseMicros.store(pause.count(), std::memory_order_relaxed);
}

std::chrono::microseconds writePause() {
  return std::chrono::microseconds(pauseMicros.load(std::memory_order_relaxed));
}

}  // namespace sim
