// What pelquinctl prints of a foreign string: no control character, no byte that is not
// UTF-8, nothing that ends the line; everything else as it came.
#include <gtest/gtest.h>

#include <string>

#include "desktop/text/terminal_text.h"

namespace {

using namespace std::string_literals;

TEST(TerminalText, EscapesControlsAndBytesThatAreNotUtf8) {
  struct Case {
    std::string in, escaped;
  } cases[] = {
      {"Paper Lanterns", "Paper Lanterns"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[2J", "\\x1b[2J"},
      {"nul\0end"s, "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"c1 \u0085 \u009b", "c1 \\u0085 \\u009b"},
      {"kept: \u00e9 \u2028 \U0001f3b5 \uffff", "kept: \u00e9 \u2028 \U0001f3b5 \uffff"},
      {"rtl \u202e3pm.exe", "rtl \\u202e3pm.exe"},
      {"bidi \u202a\u202b\u202c\u202d \u2066\u2067\u2068\u2069",
       "bidi \\u202a\\u202b\\u202c\\u202d \\u2066\\u2067\\u2068\\u2069"},
      {"kept marks: \u200e\u200f \u2029 \u2065 \u206a", "kept marks: \u200e\u200f \u2029 \u2065 \u206a"},
      {"lone \x80 continuation", "lone \\x80 continuation"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"past the last \xf4\x90\x80\x80", "past the last \\xf4\\x90\\x80\\x80"},
      {"\xff", "\\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ctl::escapeControls(c.in), c.escaped) << c.in;
    // This holds because no input above contains a double quote, the one character the two
    // functions treat differently.
    EXPECT_EQ(ctl::quotedText(c.in), "\"" + c.escaped + "\"") << c.in;
  }
}

TEST(TerminalText, QuotesAQuoteOnlyInsideQuotes) {
  EXPECT_EQ(ctl::escapeControls("say \"hi\""), "say \"hi\"");
  EXPECT_EQ(ctl::quotedText("say \"hi\""), "\"say \\\"hi\\\"\"");
}

TEST(TerminalText, AWordIsBareOnlyWhenPlain) {
  EXPECT_EQ(ctl::word("com.google.PlayMusic"), "com.google.PlayMusic");
  EXPECT_EQ(ctl::word("org.pelquin.service/nextTrack"), "org.pelquin.service/nextTrack");
  EXPECT_EQ(ctl::word(":1.42"), ":1.42");
  // An empty word still prints as a pair of quotes, so it does not vanish from the line.
  EXPECT_EQ(ctl::word(""), "\"\"");
  EXPECT_EQ(ctl::word("two words"), "\"two words\"");
  EXPECT_EQ(ctl::word("key=value"), "\"key=value\"");
  EXPECT_EQ(ctl::word("app\nforged"), "\"app\\nforged\"");
}

}  // namespace
