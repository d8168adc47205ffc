#include "desktop/text/terminal_text.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace ctl {

std::optional<std::pair<std::size_t, char32_t>> utf8At(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(0);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || length > text.size()) return std::nullopt;
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (byte(i) & 0x3F);
  }
  constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
  if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
    return std::nullopt;
  return std::pair{length, point};
}

namespace {

std::string hexEscape(const char* form, unsigned value) {
  std::array<char, 16> out;  // room for any unsigned, which the optimiser cannot rule out
  std::snprintf(out.data(), out.size(), form, value);
  return out.data();
}

// The embeddings, overrides and isolates: each reorders the rest of the line as the
// terminal shows it, so a title could make what follows it read backwards.
bool isBidiControl(char32_t point) {
  return (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

// Printable ASCII but the backslash, and the quote unless inside quotes: the bytes that
// are shown as they are. A table, so that the loop below costs little even unoptimised.
struct PlainBytes {
  std::array<bool, 256> bare{}, quoted{};
  constexpr PlainBytes() {
    for (unsigned c = 0x20; c < 0x7F; ++c) bare[c] = quoted[c] = c != '\\';
    quoted['"'] = false;
  }
};
constexpr PlainBytes kTerminalPlain;

// How many bytes from `i` on need no escape: those are copied as one run, so that a
// title of tens of megabytes costs a copy, not a step per byte.
std::size_t plainRun(std::string_view text, std::size_t i, bool quote) {
  const bool* plain = quote ? kTerminalPlain.quoted.data() : kTerminalPlain.bare.data();
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data()) + i;
  const auto* end = begin + (text.size() - i);
  const auto* p = begin;
  while (p != end && plain[*p]) ++p;
  return static_cast<std::size_t>(p - begin);
}

void appendEscaped(std::string& out, std::string_view text, bool quote) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t run = plainRun(text, i, quote)) {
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
    else if ((point >= 0x80 && point <= 0x9F) || isBidiControl(point))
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
