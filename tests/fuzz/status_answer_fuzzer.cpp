// pelquinctl status's reading of a listener's answer against arbitrary text, as any
// client owning the listener's name may send: it either refuses the text or yields an
// answer whose human form is one line an app (nothing it holds can end a line) and
// whose JSON form, put on the bus again, reads back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/ctl/commands/status_answer.h"
#include "desktop/ctl/commands/status_lines.h"
#include "desktop/text/json_bytes.h"

namespace {

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "status answer reader: %s\n", why.c_str());
  std::abort();
}

void checkLines(const ctl::StatusAnswer& answer) {
  std::string human = ctl::humanStatus(answer, std::nullopt);
  std::size_t lines = 0;
  for (char c : human) lines += c == '\n';
  std::size_t expected = answer.apps.empty() ? 1 : answer.apps.size();
  if (answer.leftOut) ++expected;
  if (lines != expected) fail(std::to_string(lines) + " lines for " + std::to_string(expected));
}

void checkReadsBack(const ctl::StatusAnswer& answer) {
  std::string json = ctl::jsonStatus(answer);
  auto again = ctl::readStatusAnswer(ctl::escapeNoncharacters(json));
  const auto* read = std::get_if<ctl::StatusAnswer>(&again);
  if (!read) fail("its own JSON is refused: " + std::get<std::string>(again));
  if (read->apps != answer.apps || read->leftOut != answer.leftOut) fail("its own JSON reads back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = ctl::readStatusAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto* answer = std::get_if<ctl::StatusAnswer>(&read)) {
    checkLines(*answer);
    checkReadsBack(*answer);
  }
  return 0;
}
