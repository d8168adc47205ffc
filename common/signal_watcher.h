// Turns SIGINT and SIGTERM into a callback on a thread of its own, so that a tool can
// stop its run loop cleanly instead of dying inside it. Construct it before any other
// thread starts: the signals are blocked in the constructing thread, and threads
// started later inherit that.
#pragma once

#include <functional>
#include <thread>

#include "common/fd.h"
#include "common/wake_up.h"

namespace sim {

class SignalWatcher {
public:
  explicit SignalWatcher(std::function<void(int signal)> onSignal);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
  void run();

  std::function<void(int)> onSignal_;
  UniqueFd signals_;
  WakeUp wakeup_;
  std::thread thread_;
};

}  // namespace sim
