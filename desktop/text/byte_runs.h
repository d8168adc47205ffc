// The escapers' fast path: the bytes that need no escape are found by a table and
// copied as one run, so that a title of tens of megabytes costs a copy, not a step per
// byte, even unoptimised.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace ctl {

// Which of the 256 byte values an escaper copies as they are.
using ByteSet = std::array<bool, 256>;

// How many bytes of `text` from `i` on are in `plain`.
inline std::size_t plainRun(const ByteSet& plain, std::string_view text, std::size_t i) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data()) + i;
  const auto* end = begin + (text.size() - i);
  const auto* p = begin;
  while (p != end && plain[*p]) ++p;
  return static_cast<std::size_t>(p - begin);
}

}  // namespace ctl
