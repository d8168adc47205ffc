// Reads lines from a file descriptor on a thread of its own and hands each one, in
// order, to a callback; then calls `onEnd` once, at end of input or on a read error.
// Stopping (or destroying) it wakes the thread out of its wait and joins it, so a
// reader blocked on a terminal or a pipe that stays open never outlives its owner.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "common/line_splitter.h"
#include "common/wake_up.h"

namespace sim {

class LineReader {
public:
  using OnLine = std::function<void(std::string line)>;
  using OnEnd = std::function<void()>;

  // Callbacks run on the reader's thread. The fd is borrowed, not closed.
  LineReader(int fd, OnLine onLine, OnEnd onEnd);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Idempotent; from any thread but the reader's own.
  void stop();

private:
  void run();
  bool readAvailable(LineSplitter& lines);

  int fd_;
  OnLine onLine_;
  OnEnd onEnd_;
  WakeUp wakeup_;
  std::thread thread_;
};

}  // namespace sim
