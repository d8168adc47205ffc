#include "common/line_splitter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sim {

// Each byte is looked at once and copied at most once: only the new bytes are searched
// for the end of a line, so that a long line arriving in small reads, or many short lines
// in one read, cost in proportion to their length.
void LineSplitter::append(const char* bytes, std::size_t size, const OnLine& onLine) {
  const char* end = bytes + size;
  while (bytes < end) {
    const auto* newline =
        static_cast<const char*>(std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes)));
    const auto part = static_cast<std::size_t>((newline ? newline : end) - bytes);
    // Room for one byte over the bound and a carriage return after it.
    const std::size_t take = std::min(part, kLongest + 2 - std::min(pending_.size(), kLongest + 2));
    pending_.append(bytes, take);
    if (!newline) return;
    passOn(onLine);
    bytes = newline + 1;
  }
}

void LineSplitter::finish(const OnLine& onLine) {
  if (!pending_.empty()) passOn(onLine);
}

void LineSplitter::passOn(const OnLine& onLine) {
  // A line cut short still holds one byte over the bound after the carriage return is
  // taken off, so it is told from a line at the bound either way.
  std::string line = std::exchange(pending_, std::string());
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kLongest) line.resize(kLongest + 1);
  onLine(std::move(line));
}

}  // namespace sim
