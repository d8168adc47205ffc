// Where a text of any bytes may be cut: never inside a well-formed sequence, and a byte
// that is not part of one is a character of its own.
#include "desktop/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, CutsBeforeTheSequenceThatReachesPastTheLimit) {
  const std::string note = "\xf0\x9f\x8e\xb5";  // U+1F3B5, four bytes
  struct Case {
    const char* what;
    std::string text;
    std::size_t max, cut;
  } cases[] = {
      {"ASCII", "abcdef", 3, 3},
      {"shorter than the limit", "ab", 5, 2},
      {"inside two bytes", "a\xc3\xa9z", 2, 1},
      {"inside three bytes", "ab\xe2\x80\xa6", 4, 2},
      {"inside four, at each byte", "a" + note, 2, 1},
      {"inside four, at its last", "a" + note, 4, 1},
      {"right after a sequence", "a" + note + "b", 5, 5},
      {"stray continuation bytes are characters", "a\x80\x80\x80\x80", 3, 3},
      {"a cut sequence is bytes of its own",
       "a\xe2\x80"
       "b",
       2, 2},
      {"an overlong form is bytes of its own", "a\xc0\xaf", 2, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(ctl::cutBefore(c.text, c.max), c.cut) << c.what;
}

}  // namespace
