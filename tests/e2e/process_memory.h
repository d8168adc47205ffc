// What a process of the test holds in memory, as the kernel counts it: for the tests that
// bound what a client may cost the listener.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace e2e {

// Bytes of /proc/PID/status's VmRSS (resident now) and VmHWM (the most it was resident);
// 0 when the process is gone.
std::size_t residentBytes(pid_t pid);
std::size_t peakResidentBytes(pid_t pid);

// The sanitizers hold freed memory back and shadow what is used (ThreadSanitizer with
// several bytes for each one touched): the factor of the memory bounds, which hold on
// the dev preset with room to spare.
#if defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kHeavierBy = 6;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kHeavierBy = 3;
#else
inline constexpr std::size_t kHeavierBy = 1;
#endif

}  // namespace e2e
