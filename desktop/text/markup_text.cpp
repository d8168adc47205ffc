#include "desktop/text/markup_text.h"

#include "desktop/text/terminal_text.h"

namespace ctl {

namespace {

bool isControl(char32_t point) { return point < 0x20 || point == 0x7F || (point >= 0x80 && point <= 0x9F); }

std::string_view pangoEntity(char32_t point) {
  switch (point) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return {};
  }
}

std::string_view polybarDefused(char32_t point) { return point == '%' ? "%\u200b" : ""; }

// `text` with control characters and stray bytes escaped as the terminal's are, and
// each character that `replacement` gives text for written as that text.
std::string escapedWith(std::string_view text, std::string_view (*replacement)(char32_t)) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    auto sequence = utf8At(text.substr(i));
    std::size_t length = sequence ? sequence->first : 1;
    std::string_view piece = text.substr(i, length);
    if (!sequence || isControl(sequence->second))
      out += escapeControls(piece);
    else if (auto replaced = replacement(sequence->second); !replaced.empty())
      out += replaced;
    else
      out += piece;
    i += length;
  }
  return out;
}

}  // namespace

std::string markupText(std::string_view text) { return escapedWith(text, pangoEntity); }

std::string polybarText(std::string_view text) { return escapedWith(text, polybarDefused); }

}  // namespace ctl
