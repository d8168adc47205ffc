// A lock for sections of a few instructions, for the platform's own pieces: the platform
// guards its association table, and a property's value, with an unfair lock. Taking it is one atomic exchange
// and giving it up one store, where a mutex costs two read-modify-writes and two calls; a waiter spins
// briefly, then yields its processor.
#pragma once

#include <atomic>
#include <thread>

namespace objc::detail {

class SpinLock {
public:
  void lock() noexcept {
    if (held_.exchange(true, std::memory_order_acquire)) [[unlikely]]
      lockContended();
  }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

private:
  // Out of line, so that a caller that takes a free lock saves no registers for the wait.
  [[gnu::noinline, gnu::cold]] void lockContended() noexcept {
    do waitUntilFree();
    while (held_.exchange(true, std::memory_order_acquire));
  }
  void waitUntilFree() const noexcept {
    for (int spins = 0; held_.load(std::memory_order_relaxed); ++spins)
      if (spins >= kSpinsBeforeYield) std::this_thread::yield();
  }

  static constexpr int kSpinsBeforeYield = 100;
  std::atomic<bool> held_{false};
};

}  // namespace objc::detail
