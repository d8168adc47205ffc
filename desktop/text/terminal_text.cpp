#include "desktop/text/terminal_text.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "desktop/text/byte_runs.h"
#include "desktop/text/code_points.h"
#include "desktop/text/utf8.h"

namespace ctl {

namespace {

std::string hexEscape(const char* form, unsigned value) {
  std::array<char, 16> out;  // room for any unsigned, which the optimiser cannot rule out
  std::snprintf(out.data(), out.size(), form, value);
  return out.data();
}

// Printable ASCII but the backslash, and the quote unless inside quotes: the bytes that
// are shown as they are.
constexpr ByteSet terminalPlain(bool quote) {
  ByteSet plain{};
  for (unsigned c = 0x20; c < 0x7F; ++c) plain[c] = c != '\\' && (c != '"' || !quote);
  return plain;
}
constexpr ByteSet kTerminalBare = terminalPlain(false);
constexpr ByteSet kTerminalQuoted = terminalPlain(true);

void appendEscaped(std::string& out, std::string_view text, bool quote) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t run = plainRun(quote ? kTerminalQuoted : kTerminalBare, text, i)) {
      out.append(text.data() + i, run);
      i += run;
      continue;
    }
    auto sequence = utf8At(text.substr(i));
    if (!sequence) {
      out += hexEscape("\\x%02x", static_cast<std::uint8_t>(text[i]));
      ++i;
      continue;
    }
    auto [length, point] = *sequence;
    if (point == '\n')
      out += "\\n";
    else if (point == '\r')
      out += "\\r";
    else if (point == '\t')
      out += "\\t";
    else if (point == '\\')
      out += "\\\\";
    else if (point == '"' && quote)
      out += "\\\"";
    else if (point < 0x20 || point == 0x7F)
      out += hexEscape("\\x%02x", static_cast<unsigned>(point));
    else if (isC1Control(point) || isBidiControl(point))
      out += hexEscape("\\u%04x", static_cast<unsigned>(point));
    else
      out.append(text.substr(i, length));
    i += length;
  }
}

bool isPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("._-/:@+").find(c) != std::string_view::npos;
}

}  // namespace

std::string escapeControls(std::string_view text) {
  std::string out;
  appendEscaped(out, text, false);
  return out;
}

std::string quotedText(std::string_view text) {
  std::string out = "\"";
  appendEscaped(out, text, true);
  out += '"';
  return out;
}

std::string word(std::string_view text) {
  for (char c : text)
    if (!isPlain(c)) return quotedText(text);
  return text.empty() ? quotedText(text) : std::string(text);
}

}  // namespace ctl
