#include "desktop/text/notify_text.h"

#include "desktop/text/code_points.h"
#include "desktop/text/terminal_text.h"
#include "desktop/text/utf8.h"

namespace ctl {

namespace {

constexpr char32_t kControlPictures = 0x2400;  // U+2400 is NUL's picture, U+241F US's
constexpr char32_t kDeletePicture = 0x2421;
constexpr char32_t kReplacement = 0xFFFD;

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
      i += illFormedLength(raw.substr(i));
      continue;
    }
    auto [length, point] = *sequence;
    if (isNoncharacter(point))
      appendBasicPlane(out, kReplacement);
    else if (point < 0x20)
      appendBasicPlane(out, kControlPictures + point);
    else if (point == 0x7F)
      appendBasicPlane(out, kDeletePicture);
    else if (isBidiControl(point))
      out += escapeControls(raw.substr(i, length));  // no picture for them: \u202e, as the terminal's
    else
      out.append(raw.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace ctl
