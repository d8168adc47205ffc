// Splits a byte stream into lines: a line ends at '\n', a '\r' before it is dropped, and
// what is left at the end of input counts as a last line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace sim {

class LineSplitter {
public:
  using OnLine = std::function<void(std::string line)>;

  // Passes on every line that `bytes` completes, in order.
  void append(const char* bytes, std::size_t size, const OnLine& onLine);
  // At end of input: passes on an unterminated last line, if any.
  void finish(const OnLine& onLine);

private:
  std::string pending_;
};

}  // namespace sim
