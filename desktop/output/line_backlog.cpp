#include "desktop/output/line_backlog.h"

#include <algorithm>
#include <utility>

namespace ctl {

LineBacklog::Offer LineBacklog::offer(std::string_view line) {
  // Once a line is dropped, every line is, until the backlog has gone out.
  if (dropped_ > 0 || bytes_ >= bound_) return ++dropped_ == 1 ? Offer::DropStarted : Offer::Dropped;
  std::string& stored = lines_.emplace_back();
  stored.reserve(line.size() + 1);
  stored.append(line);
  stored.push_back('\n');
  bytes_ += stored.size();
  return Offer::Taken;
}

int LineBacklog::gather(iovec* pieces, int max) const {
  int n = 0;
  std::size_t skip = frontWritten_;
  for (auto line = lines_.begin(); line != lines_.end() && n < max; ++line, ++n, skip = 0)
    // writev only reads through iov_base, which is not const for readv's sake.
    pieces[n] = iovec{const_cast<char*>(line->data() + skip), line->size() - skip};
  return n;
}

std::size_t LineBacklog::written(std::size_t bytes) {
  bytes_ -= std::min(bytes, bytes_);
  while (bytes > 0 && !lines_.empty()) {
    std::size_t left = lines_.front().size() - frontWritten_;
    if (bytes < left) {
      frontWritten_ += bytes;
      break;
    }
    bytes -= left;
    lines_.pop_front();
    frontWritten_ = 0;
  }
  return lines_.empty() ? std::exchange(dropped_, 0) : 0;
}

std::size_t LineBacklog::abandon() {
  std::size_t lost = dropped_ + lines_.size();
  lines_.clear();
  frontWritten_ = bytes_ = dropped_ = 0;
  return lost;
}

}  // namespace ctl
