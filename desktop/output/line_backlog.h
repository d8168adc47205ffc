// The lines standard output has not taken yet, in order, with a bound on how much may
// wait: past it, new lines are dropped and counted until the reader has caught up with
// every line before them, so that what it reads is a run of whole lines with one gap,
// never lines out of order or cut.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace ctl {

class LineBacklog {
public:
  // `bound`: the bytes that may wait before new lines are dropped. A line offered while
  // less waits is taken whole, however long (one title may be tens of megabytes), so
  // the bound is on the backlog, not on a line.
  explicit LineBacklog(std::size_t bound) : bound_(bound) {}

  enum class Offer {
    Taken,
    DropStarted,  // the first line dropped since the reader last caught up
    Dropped,
  };
  // `line` and its newline, at the end.
  Offer offer(std::string_view line);

  // What waits, from the front, in at most `max` pieces; how many pieces.
  int gather(iovec* pieces, int max) const;
  // `bytes` of the front were written. When that empties a backlog that was dropping,
  // how many lines it dropped (it takes lines again from now on); otherwise 0.
  std::size_t written(std::size_t bytes);
  // Lets everything go; how many lines the reader never got whole: the dropped ones and
  // the ones still waiting, the front one even if partly written.
  std::size_t abandon();

  bool empty() const noexcept { return lines_.empty(); }
  std::size_t bytes() const noexcept { return bytes_; }

private:
  std::size_t bound_;
  std::deque<std::string> lines_;  // each with its newline
  std::size_t frontWritten_ = 0;   // of lines_.front()
  std::size_t bytes_ = 0;          // waiting, the front's written part not counted
  std::size_t dropped_ = 0;        // since the first line dropped; none: taking lines
};

}  // namespace ctl
