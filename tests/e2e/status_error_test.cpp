// pelquinctl status against an owner of both names that answers Status with a D-Bus
// error: its name and message come off the bus like any text, so what is said of them
// is one line with no control character in it.
#include "tests/e2e/bus_client.h"
#include "tests/e2e/system.h"

namespace e2e {
namespace {

using StatusError = SystemTest;

TEST_F(StatusError, AnErrorAnswerIsSaidEscapedInOneLine) {
  struct Case {
    const char* what;
    std::string name, message, said;
  };
  const Case cases[] = {
      {"two lines, a colour, a window title and an override", "org.example.Forged.Failed",
       "first line\nsecond line \x1b[31mred\x1b]0;title\x07 \u202e3pm.exe",
       "the listener answered with an error: org.example.Forged.Failed: "
       "\"first line\\nsecond line \\x1b[31mred\\x1b]0;title\\x07 \\u202e3pm.exe\""},
      {"a quote and a backslash", "org.example.Forged.Failed", "say \"hi\" \\",
       "the listener answered with an error: org.example.Forged.Failed: \"say \\\"hi\\\" \\\\\""},
      {"a name without a message", "org.example.Forged.Failed", "",
       "the listener answered with an error: org.example.Forged.Failed"},
      {"a timeout's name, its message not shown", "org.freedesktop.DBus.Error.NoReply", "\x1b[2J",
       "the listener did not answer in time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BusClient forger(bus().address());
    ASSERT_TRUE(forger.own(PELQUIN_SERVICE_ID));
    ASSERT_TRUE(forger.own(PELQUIN_SERVICE_ID ".listener"));
    forger.failStatus(c.name, c.message);
    for (auto args : {std::vector<std::string>{"status"}, {"status", "--json"}}) {
      Run run = pelquinctlRun(args);
      EXPECT_EQ(run.status, 1) << args.back();
      EXPECT_EQ(run.err, "pelquinctl: status: " + c.said + "\n") << args.back();
      EXPECT_EQ(run.out, "") << args.back();
    }
  }
}

}  // namespace
}  // namespace e2e
