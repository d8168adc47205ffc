// A failure that keeps happening is said once a minute for each cause, with how often
// it happened in between; another cause is said at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "desktop/sink/failure_report.h"

namespace {

using namespace std::chrono_literals;

// Feeds a FailureReport from a clock the test moves by hand and reads back what it wrote. The
// report gets its time from now_ and writes its lines to a temporary file, both through lambdas
// that run at each call, so adding to now_ is enough to let a minute pass. said() hands over the
// lines written since it was last called.
struct ClosesFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class FailureReports : public ::testing::Test {
protected:
  // The file position is the length of the new text. Rewinding afterwards lets the next lines
  // overwrite these, so older bytes are not returned again.
  std::string said() {
    std::string text(static_cast<std::size_t>(std::ftell(out_.get())), '\0');
    std::rewind(out_.get());
    std::fread(text.data(), 1, text.size(), out_.get());
    std::rewind(out_.get());
    return text;
  }

  std::unique_ptr<std::FILE, ClosesFile> out_{std::tmpfile()};
  std::chrono::steady_clock::time_point now_{};
  ctl::FailureReport report_{"notifications",
                             [this](const std::string& line) {
                               std::fputs(("pelquinctl: listen: " + line + "\n").c_str(), out_.get());
                             },
                             [this] { return now_; }};
};

TEST_F(FailureReports, SaysEachCauseAtMostOnceAMinute) {
  report_("no server");
  report_("no server");
  report_("bad \x1b reply");
  EXPECT_EQ(said(),
            "pelquinctl: listen: notifications: no server (listening goes on)\n"
            "pelquinctl: listen: notifications: bad \\x1b reply (listening goes on)\n");
  now_ += 59s;
  // Held back at 59s; with the second call at 0s it makes the "2 more times" below.
  report_("no server");
  EXPECT_EQ(said(), "");
  now_ += 1s;
  report_("no server");
  EXPECT_EQ(said(),
            "pelquinctl: listen: notifications: no server (2 more times since the last report; listening "
            "goes on)\n");
  now_ += 2min;
  report_("no server");
  EXPECT_EQ(said(), "pelquinctl: listen: notifications: no server (listening goes on)\n");
}

}  // namespace
