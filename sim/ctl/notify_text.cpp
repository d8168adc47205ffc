#include "sim/ctl/notify_text.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace ctl {

namespace {

constexpr char32_t kControlPictures = 0x2400;  // U+2400 is NUL's picture, U+241F US's
constexpr char32_t kDeletePicture = 0x2421;
constexpr char32_t kReplacement = 0xFFFD;

void append(std::string& out, char32_t point) {
  std::uint8_t bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, point);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

}  // namespace

std::string notificationText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw.data());
  const auto length = static_cast<std::int32_t>(raw.size());
  for (std::int32_t i = 0; i < length;) {
    std::int32_t start = i;
    UChar32 point = 0;
    U8_NEXT(bytes, i, length, point);
    if (point < 0 || U_IS_UNICODE_NONCHAR(point))
      append(out, kReplacement);
    else if (point < 0x20)
      append(out, kControlPictures + static_cast<char32_t>(point));
    else if (point == 0x7F)
      append(out, kDeletePicture);
    else
      out.append(raw.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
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
