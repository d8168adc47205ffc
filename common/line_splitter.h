// Splits a byte stream into lines: a line ends at '\n', a '\r' before it is dropped, and
// what is left at the end of input counts as a last line.
//
// A line longer than kLongest bytes (a carriage return before its newline aside) is passed on as its first
// kLongest + 1 bytes, so that the caller can tell it was cut, and the rest of it is dropped as it arrives:
// input that never ends a line costs a bounded buffer, not memory without end.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace sim {

class LineSplitter {
public:
  using OnLine = std::function<void(std::string line)>;
  static constexpr std::size_t kLongest = std::size_t{1} << 20;

  // Passes on every line that `bytes` completes, in order.
  void append(const char* bytes, std::size_t size, const OnLine& onLine);
  // At end of input: passes on an unterminated last line, if any.
  void finish(const OnLine& onLine);

private:
  void passOn(const OnLine& onLine);

  std::string pending_;  // the line so far, up to two bytes over the bound
};

}  // namespace sim
