// An eventfd that one thread signals to wake another out of poll().
#pragma once

#include "common/fd.h"

namespace sim {

class WakeUp {
public:
  WakeUp();
  // Safe from any thread, and from a signal handler.
  void signal() const noexcept;
  // Takes back every signal so far, without waiting: poll() then waits for the next.
  void clear() const noexcept;
  int fd() const noexcept { return fd_.get(); }

private:
  UniqueFd fd_;
};

}  // namespace sim
