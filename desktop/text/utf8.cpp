#include "desktop/text/utf8.h"

#include <algorithm>
#include <array>

namespace ctl {

namespace {

// RFC 3629's table: the lead bytes of each length, and the range the second byte must
// fall in (the others are continuation bytes, 0x80..0xBF). The narrower second ranges
// rule out overlong forms, surrogates and points past U+10FFFF.
struct Row {
  unsigned char lo, hi;  // the lead byte
  unsigned char secondLo, secondHi;
  std::size_t length;
};
constexpr std::array<Row, 9> kRows{{
    {0x00, 0x7F, 0, 0, 1},
    {0xC2, 0xDF, 0x80, 0xBF, 2},
    {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3},
    {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4},
    {0xF4, 0xF4, 0x80, 0x8F, 4},
}};

const Row* rowOf(unsigned char lead) {
  const auto* row =
      std::find_if(kRows.begin(), kRows.end(), [&](const Row& r) { return lead >= r.lo && lead <= r.hi; });
  return row == kRows.end() ? nullptr : row;
}

// How many bytes of `text` from the lead on fit the sequence `row` begins, at most its length.
std::size_t fitting(const Row& row, std::string_view text) {
  std::size_t n = 1;
  for (; n < row.length && n < text.size(); ++n) {
    auto byte = static_cast<unsigned char>(text[n]);
    bool fits = n == 1 ? byte >= row.secondLo && byte <= row.secondHi : byte >= 0x80 && byte <= 0xBF;
    if (!fits) break;
  }
  return n;
}

}  // namespace

std::optional<std::pair<std::size_t, char32_t>> utf8At(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return std::pair{std::size_t{1}, char32_t{lead}};
  const Row* row = rowOf(lead);
  if (!row || fitting(*row, text) != row->length) return std::nullopt;
  char32_t point = lead & (0x7F >> row->length);
  for (std::size_t i = 1; i < row->length; ++i)
    point = (point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return std::pair{row->length, point};
}

std::size_t characterLength(std::string_view text) {
  auto sequence = utf8At(text);
  return sequence ? sequence->first : 1;
}

std::size_t cutBefore(std::string_view text, std::size_t max) {
  if (max >= text.size()) return text.size();
  // A sequence is at most 4 bytes, and its continuation bytes begin none: only one that
  // starts in the 3 bytes before `max` can reach past it.
  for (std::size_t back = 1; back <= 3 && back <= max; ++back) {
    std::size_t start = max - back;
    if (auto sequence = utf8At(text.substr(start)); sequence && sequence->first > back) return start;
  }
  return max;
}

std::size_t illFormedLength(std::string_view text) {
  const Row* row = rowOf(static_cast<unsigned char>(text[0]));
  return row ? fitting(*row, text) : 1;
}

}  // namespace ctl
