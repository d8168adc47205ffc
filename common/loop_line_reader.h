// Reads lines from a file descriptor on the main run loop, where a program on the device
// watches its input: each line, in order, then `onEnd` once, at end of input or on a
// read error, as sim::LineReader does on a thread of its own. The descriptor is
// non-blocking while the reader has it, and gets its old flags back when it goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/line_splitter.h"
#include "platform/corefoundation/run_loop.h"

namespace sim {

class LoopLineReader {
public:
  using OnLine = std::function<void(std::string line)>;
  using OnEnd = std::function<void()>;

  // Callbacks run on the loop's thread; `onEnd` may destroy the reader. Start it and
  // destroy it on the loop's thread, or inside perform(). Null when the loop cannot
  // watch `fd` (a regular file, /dev/null): read those with a LineReader. The fd is
  // borrowed, not closed.
  static std::unique_ptr<LoopLineReader> start(int fd, OnLine onLine, OnEnd onEnd);
  ~LoopLineReader();
  LoopLineReader(const LoopLineReader&) = delete;
  LoopLineReader& operator=(const LoopLineReader&) = delete;

private:
  LoopLineReader(int fd, OnLine onLine, OnEnd onEnd);
  void readAvailable();

  int fd_;
  int savedFlags_ = -1;  // the fd's flags before, when they were changed
  OnLine onLine_;
  OnEnd onEnd_;
  LineSplitter lines_;
  corefoundation::MainRunLoop::ReadSource source_;
};

}  // namespace sim
