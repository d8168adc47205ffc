// What listen --notify makes of a foreign string: text D-Bus carries as a string, every
// character visible, and markup escaped only where asked.
#include <gtest/gtest.h>

#include <string>

#include "desktop/text/notify_text.h"

namespace {

using namespace std::string_literals;

// A control character becomes its picture at U+2400 plus its code, so 0x1b shows as U+241B; 0x7f
// lies outside that row and has U+2421. Noncharacters and malformed UTF-8 become U+FFFD: one for a
// sequence cut short, as "\xe2\x82", but one for each byte that could not begin or continue a
// character, so three for "\xed\xa0\x80". The s suffix keeps the text after a NUL in the string.
TEST(NotifyText, ReplacesWhatAServerCannotTakeOrShow) {
  struct Case {
    std::string in, shown;
  } cases[] = {
      {"Paper Lanterns", "Paper Lanterns"},
      {"nul\0end"s, "nul\u2400end"},
      {"\0"s, "\u2400"},
      {"a\nb\tc\x1b", "a\u240ab\u2409c\u241b"},
      {"\x1f\x7f", "\u241f\u2421"},
      {"kept: \u00e9 \u0085 \u2028 \U0001f3b5 \ufffd", "kept: \u00e9 \u0085 \u2028 \U0001f3b5 \ufffd"},
      {"non \uffff \ufdd0 \ufdef \U0001fffe \U0010ffff", "non \ufffd \ufffd \ufffd \ufffd \ufffd"},
      {"lone \x80", "lone \ufffd"},
      {"cut \xe2\x82", "cut \ufffd"},
      {"overlong \xc0\xaf", "overlong \ufffd\ufffd"},
      {"surrogate \xed\xa0\x80", "surrogate \ufffd\ufffd\ufffd"},
      {"past the last \xf4\x90\x80\x80", "past the last \ufffd\ufffd\ufffd\ufffd"},
      {"\xff\xfe", "\ufffd\ufffd"},
  };
  for (const auto& c : cases) EXPECT_EQ(ctl::notificationText(c.in), c.shown) << c.in;
}

TEST(NotifyText, EscapesMarkup) {
  EXPECT_EQ(ctl::escapeMarkup("<b>Rock & Roll</b> \"quoted\""),
            "&lt;b&gt;Rock &amp; Roll&lt;/b&gt; \"quoted\"");
  // Text that already looks escaped is escaped again, so the server shows the characters that were
  // sent.
  EXPECT_EQ(ctl::escapeMarkup("&amp;"), "&amp;amp;");
}

}  // namespace
