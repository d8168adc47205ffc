/*
 * Keeps pending wake-ups as an eventfd's count, which signal() raises and clear() zeroes.
 */
#include "platform/corefoundation/wake_up.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

namespace corefoundation {

WakeUp::WakeUp() noexcept : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeUp::signal() const noexcept {
  std::uint64_t one = 1;
  while (write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void WakeUp::clear() const noexcept {
  std::uint64_t count = 0;
  // With nothing signalled, the non-blocking read fails with EAGAIN, which ends the loop.
  while (read(fd_.get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace corefoundation
