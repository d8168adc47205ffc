#include "sim/ctl/notify_text.h"

#include <cstdint>

#include "sim/ctl/terminal_text.h"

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

}  // namespace

std::string notificationText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    auto sequence = utf8At(raw.substr(i));
    if (!sequence) {
      appendBasicPlane(out, kReplacement);
      ++i;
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
