// What pelquinctl's JSON lines make of a foreign string: valid JSON on one line, nothing a
// terminal or a JavaScript reader would take for a control or a line end, and every byte
// recoverable.
#include "desktop/text/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

using namespace std::string_literals;

TEST(JsonText, EscapesWhatWouldActOrBreakTheLine) {
  struct Case {
    std::string in, json;
  } cases[] = {
      {"Paper Lanterns", R"("Paper Lanterns")"},
      {"say \"hi\" \\", R"("say \"hi\" \\")"},
      {"a\nb\tc\x1b[2J", R"("a\nb\tc\u001b[2J")"},
      {"nul\0end"s, R"("nul\u0000end")"},
      {"c1 \u0080 \u0085 \u009b \u009f", R"("c1 \u0080 \u0085 \u009b \u009f")"},
      {"separators \u2028 \u2029", R"("separators \u2028 \u2029")"},
      {"kept: \u00a0 \u00e9 \u2027 \u202a \u202e \U0001f3b5 \ufdd0 \uffff",
       "\"kept: \u00a0 \u00e9 \u2027 \u202a \u202e \U0001f3b5 \ufdd0 \uffff\""},
      {"del \x7f", "\"del \x7f\""},
      {"not utf-8 \xff \xc2", R"("not utf-8 \udcff \udcc2")"},
      {"overlong \xc0\x80", R"("overlong \udcc0\udc80")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ctl::jsonString(c.in), c.json) << c.in;
    EXPECT_EQ(ctl::jsonText(nlohmann::ordered_json{{c.in, c.in}}), "{" + c.json + ":" + c.json + "}") << c.in;
  }
}

TEST(JsonText, ParsesBackToTheSameText) {
  for (std::string text : {"c1 \u0085\u009b"s, "lines \u2028\u2029"s, "nul\0"s, "\u202e plain"s}) {
    auto parsed = nlohmann::json::parse(ctl::jsonString(text));
    EXPECT_EQ(parsed.get<std::string>(), text);
  }
}

}  // namespace
