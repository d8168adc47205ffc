// Standard output of pelquinctl listen, written from the run loop without ever waiting
// on its reader. A reader that stops (a status bar frozen, a terminal on Ctrl-S, a pipe
// into a stuck program) must not stop the listener serving the bus or obeying a signal,
// so each line is written as far as the reader takes it and the rest waits in a
// LineBacklog, written out as the descriptor becomes writable again.
//
// What the reader misses is said on standard error, never lost without a word: once
// when dropping starts, once with the count when the reader has caught up, and at the
// end for whatever was still dropped or waiting. A reader gone for good (EPIPE, which
// arrives only when SIGPIPE is ignored, as systemd starts a unit; otherwise SIGPIPE
// ends the listener as any program in a pipeline) is one line, and listening goes on.
//
// A regular file or a descriptor epoll cannot watch (/dev/null) never makes a writer
// wait for a reader, so those are written at once; so is anything that is neither a
// pipe, a terminal nor a socket. Use it on the loop's thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <systemd/sd-event.h>

#include "common/bus_ptr.h"
#include "common/fd.h"
#include "desktop/output/line_backlog.h"

namespace ctl {

// How much may wait for a reader that has stopped: a few seconds of a stuck status bar
// or terminal should cost nothing, and the usual line is a few hundred bytes, so this
// holds tens of thousands of them; a listener meant to run for days must not grow
// without end behind a reader that never comes back.
inline constexpr std::size_t kStdoutBacklogBytes = std::size_t{8} << 20;

class StdoutWriter {
public:
  // Writes to `fd` (borrowed; its flags are never changed), watched on `loop`.
  StdoutWriter(int fd, sd_event* loop);
  ~StdoutWriter();
  StdoutWriter(const StdoutWriter&) = delete;
  StdoutWriter& operator=(const StdoutWriter&) = delete;

  // `line` and a newline, now or once the reader takes it.
  void writeLine(std::string_view line);
  // At the end: gives the reader at most `patience` to take what waits, then says how
  // many lines it never got whole.
  void finish(std::chrono::milliseconds patience);

private:
  static int onWritable(sd_event_source*, int, std::uint32_t, void* self);
  void watch(sd_event* loop);
  void writeWaiting();
  void writeAtOnce(std::string_view line);
  void broken(int error);

  int fd_;               // the descriptor written: the one given, or `own_`
  bool socket_ = false;  // the one given is a socket: sent to without waiting
  sim::UniqueFd own_;    // a descriptor of the writer's own for the same pipe or terminal
  sim::EventSourcePtr source_;
  LineBacklog backlog_{kStdoutBacklogBytes};
  bool broken_ = false;
};

}  // namespace ctl
