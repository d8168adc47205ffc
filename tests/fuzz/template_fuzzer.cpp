// listen --format against arbitrary templates and titles: a template is either refused
// with a UsageError (and no other exception) or renders every kind of message, each as
// one line: no newline can come from a value (every one is escaped) nor from the
// template (it may hold none). The input is the template, then after a NUL the title,
// then after another the album artist (both may hold any byte).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "desktop/ctl/tool.h"
#include "desktop/output/line_template.h"
#include "platform/foundation/data.h"

namespace {

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "line template: %s\n", why.c_str());
  std::abort();
}

std::string_view nextPart(std::string_view& input) {
  auto end = input.find('\0');
  std::string_view part = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return part;
}

ctl::Received message(const char* name, bool registration) {
  ctl::Received m;
  m.name = std::string(PELQUIN_SERVICE_ID) + name;
  m.app = "com.google.PlayMusic";
  m.registration = registration;
  return m;
}

void checkLine(const ctl::LineTemplate& format, const ctl::Received& m) {
  std::string line = format.render(m);
  if (line.find_first_of("\n\r") != std::string::npos) fail("a line that ends early: " + line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view text = nextPart(input);
  std::string title(nextPart(input));
  std::string subtitle(input);
  try {
    ctl::LineTemplate format(text);
    static const objc::Ref<NSData> cover = NSData::make({0x89, 'P', 'N', 'G'});
    ctl::Received next = message("/nextTrack", false);
    next.next = ctl::Track{title, subtitle, cover.get()};
    next.buffers[cover.get()] = ctl::Buffer{4, std::pair{60, 60}, "/tmp/" + subtitle};
    checkLine(format, next);
    checkLine(format, message("/nextTrack", false));
    checkLine(format, message("/registerApp", true));
  } catch (const ctl::UsageError&) {
    return 0;
  } catch (const std::exception& e) {
    fail(std::string("threw ") + e.what());
  }
  return 0;
}
