// For platform pieces only: an eventfd that any thread signals to wake the thread that
// polls it (the run loop's, the sender thread).
#pragma once

#include "platform/foundation/unique_fd.h"

namespace corefoundation {

class WakeUp {
public:
  // Check valid() after: a process out of descriptors gets an invalid one.
  WakeUp() noexcept;
  bool valid() const noexcept { return static_cast<bool>(fd_); }
  int fd() const noexcept { return fd_.get(); }
  // From any thread. Signals add up until clear(), so none made before a poll is missed.
  void signal() const noexcept;
  // Takes back every signal so far without waiting; the poll then waits for the next.
  void clear() const noexcept;

private:
  foundation::UniqueFd fd_;
};

}  // namespace corefoundation
