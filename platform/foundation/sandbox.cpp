/*
 * Keeps one process-wide atomic flag, so threads may set and read it without a lock.
 */
#include "platform/foundation/sandbox.h"

#include <atomic>

namespace {
std::atomic<bool> sandboxed{false};
}

namespace foundation {

void enterAppSandbox() noexcept { sandboxed.store(true, std::memory_order_relaxed); }
bool inAppSandbox() noexcept { return sandboxed.load(std::memory_order_relaxed); }

}  // namespace foundation
