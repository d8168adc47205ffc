/*
 * Splits marked text into template pieces and marked values, and both cuts and escapes work on
 * those pieces. The pieces are views into the caller's text, so it has to outlive them. Truncation
 * writes its result as marked text again, while escaping drops the marks, so a cut has to come
 * before the escape.
 */
#include "desktop/text/marked_text.h"

#include <charconv>
#include <stdexcept>
#include <vector>

#include "desktop/text/json_text.h"
#include "desktop/text/markup_text.h"
#include "desktop/text/terminal_text.h"

namespace ctl {

namespace {

constexpr char kMark = '\0';
constexpr std::string_view kEllipsis = "\u2026";

// For a value, `escapings` holds the mark's letters, outermost first; for template text it stays
// empty.
struct Piece {
  bool value = false;
  std::string escapings;
  std::string_view bytes;
};

bool isEscaping(char letter) {
  return letter == kMarkupEscaping || letter == kJsonEscaping || letter == kPolybarEscaping;
}

// Only this file makes marks, so one that does not read is a fault here, not input.
[[noreturn]] void badMark() { throw std::logic_error("marked text: a mark that does not read"); }

// For example, "ab", a NUL and "jm3:x<y" give the template piece "ab" and a value "x<y" owing
// "jm". An empty value, length 0, still makes a piece.
std::vector<Piece> pieces(std::string_view marked) {
  std::vector<Piece> out;
  while (!marked.empty()) {
    auto mark = marked.find(kMark);
    if (mark != 0) {
      out.push_back({false, {}, marked.substr(0, mark)});
      if (mark == std::string_view::npos) break;
      marked.remove_prefix(mark);
    }
    marked.remove_prefix(1);
    Piece value{true, {}, {}};
    while (!marked.empty() && isEscaping(marked.front())) {
      value.escapings += marked.front();
      marked.remove_prefix(1);
    }
    std::size_t length = 0;
    auto [end, ec] = std::from_chars(marked.data(), marked.data() + marked.size(), length);
    // The end is tested before `*end` is read, as the digits may run up to the end of the text.
    if (ec != std::errc() || end == marked.data() + marked.size() || *end != ':') badMark();
    marked.remove_prefix(static_cast<std::size_t>(end - marked.data()) + 1);
    // Without this check `substr` would quietly shorten the value.
    if (length > marked.size()) badMark();
    value.bytes = marked.substr(0, length);
    marked.remove_prefix(length);
    out.push_back(std::move(value));
  }
  return out;
}

// Each length is written afresh from the piece's bytes, so a shortened value still reads back
// through `pieces`.
std::string joined(const std::vector<Piece>& parts) {
  std::string out;
  for (const Piece& part : parts)
    out += part.value ? markedValue(part.bytes, part.escapings) : std::string(part.bytes);
  return out;
}

std::size_t characterLength(std::string_view text) {
  auto sequence = utf8At(text);
  return sequence ? sequence->first : 1;
}

// The bytes of the first `characters` characters of `text` (all of it when shorter),
// and how many characters that was.
std::pair<std::size_t, std::size_t> prefix(std::string_view text, std::size_t characters) {
  std::size_t bytes = 0;
  std::size_t counted = 0;
  while (bytes < text.size() && counted < characters) {
    bytes += characterLength(text.substr(bytes));
    ++counted;
  }
  return {bytes, counted};
}

std::string jsonInside(std::string_view text) {
  std::string quoted = jsonString(text);
  return quoted.substr(1, quoted.size() - 2);
}

std::string escapedOnce(const std::string& text, char escaping) {
  if (escaping == kMarkupEscaping) return markupText(text);
  if (escaping == kJsonEscaping) return jsonInside(text);
  return polybarText(text);
}

// Innermost first: markup inside a JSON string is escaped for markup, then for JSON.
std::string escapedValue(std::string_view bytes, std::string_view escapings) {
  if (escapings.empty()) return escapeControls(bytes);
  std::string out(bytes);
  // Order matters: a quote owing "jm" becomes &quot;, which JSON leaves alone. JSON first would
  // give \&quot;, which is no valid JSON escape.
  std::string innermostFirst(escapings.rbegin(), escapings.rend());
  for (char escaping : innermostFirst) out = escapedOnce(out, escaping);
  return out;
}

}  // namespace

std::string markedValue(std::string_view value, std::string_view escapings) {
  return std::string(1, kMark) + std::string(escapings) + std::to_string(value.size()) + ":" +
         std::string(value);
}

std::string truncated(std::string_view marked, std::size_t characters) {
  std::vector<Piece> parts = pieces(marked);
  std::size_t total = 0;
  for (const Piece& part : parts) total += prefix(part.bytes, std::string_view::npos).second;
  if (total <= characters) return std::string(marked);
  // With `characters` 0 this would wrap round to a huge count.
  std::size_t left = characters - 1;  // one for the ellipsis
  std::vector<Piece> kept;
  for (Piece& part : parts) {
    // With 4 characters allowed, "ab" and a value "cdef" leave 3: "ab" takes 2, the value keeps
    // "c", and the ellipsis is the fourth.
    if (left == 0) break;
    auto [bytes, counted] = prefix(part.bytes, left);
    part.bytes = part.bytes.substr(0, bytes);
    left -= counted;
    kept.push_back(std::move(part));
  }
  // Added as template text, so `escaped` copies it unchanged.
  kept.push_back({false, {}, kEllipsis});
  return joined(kept);
}

std::string escaped(std::string_view marked) {
  std::string out;
  for (const Piece& part : pieces(marked))
    out += part.value ? escapedValue(part.bytes, part.escapings) : std::string(part.bytes);
  return out;
}

}  // namespace ctl
