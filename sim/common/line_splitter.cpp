#include "sim/common/line_splitter.h"

#include <utility>

namespace sim {

void LineSplitter::append(const char* bytes, std::size_t size, const OnLine& onLine) {
  pending_.append(bytes, size);
  for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    onLine(std::move(line));
  }
}

void LineSplitter::finish(const OnLine& onLine) {
  if (!pending_.empty()) onLine(std::exchange(pending_, std::string()));
}

}  // namespace sim
