// The bidirectional controls in every output: shown escaped as the human lines show
// them, never raw, where a reader would reorder the rest of the line; in JSON as \u
// escapes, which decode to the same text. The status bars' outputs, read as one line,
// escape the line and paragraph separators too.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/text/deferred_escapes.h"
#include "desktop/text/json_text.h"
#include "desktop/text/notify_text.h"
#include "desktop/text/terminal_text.h"

namespace {

// Unicode's Bidi_Control characters.
constexpr std::array<char32_t, 12> kBidiControls{0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                                                 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
constexpr std::array<char32_t, 2> kLineSeparators{0x2028, 0x2029};

// Two or three bytes: all the points above are below U+10000.
std::string utf8(char32_t point) {
  std::string out;
  if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
  } else {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (point & 0x3F));
  return out;
}

std::string escape(char32_t point) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "\\u%04x", static_cast<unsigned>(point));
  return text.data();
}

// A value rendered as a template renders it, owing `escapings` (deferred_escapes.h).
std::string rendered(std::string_view value, std::string_view escapings) {
  return ctl::escaped(ctl::markedValue(value, escapings));
}

struct Output {
  const char* name;
  std::string (*render)(std::string_view);
  std::string (*shown)(char32_t);  // what it shows of a control
  bool separatorsToo;              // U+2028 and U+2029 too: read as one line, or by JavaScript
};

const Output kOutputs[] = {
    {"a human line", [](std::string_view v) { return ctl::escapeControls(v); }, escape, false},
    {"a plain {{title}}", [](std::string_view v) { return rendered(v, ""); }, escape, false},
    {"inside a JSON string, a \\u escape", [](std::string_view v) { return rendered(v, "j"); }, escape, true},
    {"{{#markup}}", [](std::string_view v) { return rendered(v, "m"); }, escape, true},
    {"{{#polybar}}", [](std::string_view v) { return rendered(v, "p"); }, escape, true},
    // Markup's escape, its backslash then escaped for JSON: waybar shows "\u202e".
    {"waybar's {{#json}}{{#markup}}", [](std::string_view v) { return rendered(v, "jm"); },
     [](char32_t point) { return "\\" + escape(point); }, true},
    {"a notification body", [](std::string_view v) { return ctl::notificationText(v); }, escape, false},
};

TEST(BidiControls, EveryOutputShowsThemEscaped) {
  for (const Output& output : kOutputs) {
    SCOPED_TRACE(output.name);
    for (char32_t point : kBidiControls)
      EXPECT_EQ(output.render("a" + utf8(point) + "b"), "a" + output.shown(point) + "b") << escape(point);
    if (!output.separatorsToo) continue;
    for (char32_t point : kLineSeparators)
      EXPECT_EQ(output.render("a" + utf8(point) + "b"), "a" + output.shown(point) + "b") << escape(point);
  }
}

TEST(BidiControls, JsonDecodesThemToTheSameText) {
  std::string text = "rtl";
  for (char32_t point : kBidiControls) text += utf8(point);
  EXPECT_EQ(nlohmann::json::parse(ctl::jsonString(text)).get<std::string>(), text);
}

}  // namespace
