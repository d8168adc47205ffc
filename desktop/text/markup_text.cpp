#include "desktop/text/markup_text.h"

#include "desktop/text/code_points.h"
#include "desktop/text/terminal_text.h"
#include "desktop/text/utf8.h"

namespace ctl {

namespace {

// What a status bar would obey rather than show: escaped as the terminal's escapes are,
// and the line and paragraph separators, a line end in Unicode's line breaking, as \u2028.
bool isControl(char32_t point) {
  return point < 0x20 || point == 0x7F || isC1Control(point) || isBidiControl(point);
}

std::string separatorEscape(char32_t point) { return point == 0x2028 ? "\\u2028" : "\\u2029"; }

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
    else if (isLineSeparator(sequence->second))
      out += separatorEscape(sequence->second);
    else if (auto replaced = replacement(sequence->second); !replaced.empty())
      out += replaced;
    else
      out += piece;
    i += length;
  }
  return out;
}

std::string notificationBodyMarkup(std::string_view text) {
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

}  // namespace

std::string markupText(std::string_view text, MarkupContext context) {
  return context == MarkupContext::StatusBar ? escapedWith(text, pangoEntity) : notificationBodyMarkup(text);
}

std::string polybarText(std::string_view text) { return escapedWith(text, polybarDefused); }

}  // namespace ctl
