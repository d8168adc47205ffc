#include "desktop/text/notify_text.h"

#include <cstdint>

#include "desktop/text/terminal_text.h"

namespace ctl {

namespace {

constexpr char32_t kControlPictures = 0x2400;  // U+2400 is NUL's picture, U+241F US's
constexpr char32_t kDeletePicture = 0x2421;
constexpr char32_t kReplacement = 0xFFFD;

// U+FDD0..U+FDEF, and the last two code points of every plane.
bool isNoncharacter(char32_t point) {
  return (point >= 0xFDD0 && point <= 0xFDEF) || (point & 0xFFFE) == 0xFFFE;
}

// Only the pictures and the replacement character are written here: three bytes each.
void appendBasicPlane(std::string& out, char32_t point) {
  out += static_cast<char>(0xE0 | (point >> 12));
  out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (point & 0x3F));
}

// How many bytes at the start of `text` (which holds no valid sequence there) one
// replacement stands for: the lead byte and the continuation bytes that still fit a
// sequence it could start, as Unicode recommends, so a cut sequence is one U+FFFD.
std::size_t invalidLength(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(0);
  std::size_t continuations = lead >= 0xC2 && lead <= 0xDF   ? 1
                              : lead >= 0xE0 && lead <= 0xEF ? 2
                              : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                             : 0;
  // The second byte's range narrows for these leads: no overlong form, surrogate or point
  // past U+10FFFF.
  std::uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  std::uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  std::size_t length = 1;
  while (length <= continuations && length < text.size()) {
    std::uint8_t next = byte(length);
    if (length == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) break;
    ++length;
  }
  return length;
}

}  // namespace

std::string notificationText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    auto sequence = utf8At(raw.substr(i));
    if (!sequence) {
      appendBasicPlane(out, kReplacement);
      i += invalidLength(raw.substr(i));
      continue;
    }
    auto [length, point] = *sequence;
    if (isNoncharacter(point))
      appendBasicPlane(out, kReplacement);
    else if (point < 0x20)
      appendBasicPlane(out, kControlPictures + point);
    else if (point == 0x7F)
      appendBasicPlane(out, kDeletePicture);
    else
      out.append(raw.substr(i, length));
    i += length;
  }
  return out;
}

std::string escapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace ctl
