// A password given as MPD's clients take it (MPD_HOST=password@host, or --host) is sent
// before anything else, and no line of the bridge ever shows it.
#include "tests/bridge/bridge_system.h"
#include "tests/bridge/fake_mpd.h"

namespace bridge_test {
namespace {

struct PasswordCase {
  const char* name;
  bool inEnvironment;  // MPD_HOST, else --host
  const char* password;
  const char* line;  // a part of the bridge's first line
};

// gtest shows a failing case by this name instead of the struct's raw bytes.
void PrintTo(const PasswordCase& c, std::ostream* out) { *out << c.name; }

class Password : public BridgeTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(Password, IsSentAndNeverPrinted) {
  const PasswordCase& c = GetParam();
  const std::string socket = (work() / "fake-mpd").string();
  FakeMpd fake(socket, [](const std::string& command, int) {
    // Any other password is refused; the right one falls through to usual(), which answers OK.
    if (command.rfind("password", 0) == 0 && command != "password \"right-secret\"")
      return FakeReply{"ACK [3@0] {password} incorrect password\n"};
    return FakeMpd::usual(command);
  });
  const std::string host = std::string(c.password) + "@" + socket;
  auto bridge =
      c.inEnvironment ? startBridge({"mpd"}, {"MPD_HOST=" + host}) : startBridge({"mpd", "--host", host});
  auto line = bridgeLine(*bridge, c.line);
  ASSERT_TRUE(line) << bridge->pending(ChildProcess::Stream::Err);
  // The socket's path has to appear in the line, though the password given along with it must not.
  EXPECT_NE(line->find(socket), std::string::npos) << *line;
  auto received = fake.received();
  ASSERT_GE(received.size(), 1u);
  // First in the log means sent before any other command, and this holds for the refused password
  // too.
  EXPECT_EQ(received[0].command, "password \"" + std::string(c.password) + "\"");
  bridge->signal(SIGTERM);
  EXPECT_EQ(bridge->wait(e2e::kPatience), 0);
  // Both passwords end in "secret", so one search covers every case. It runs after the exit and
  // joins the line already read to what is still pending.
  EXPECT_EQ((*line + bridge->pending(ChildProcess::Stream::Err)).find("secret"), std::string::npos)
      << *line << bridge->pending(ChildProcess::Stream::Err);
}

// The last argument names each test after its case, so the names keep to letters, as gtest allows
// no spaces or dashes there.
INSTANTIATE_TEST_SUITE_P(
    Cases, Password,
    ::testing::Values(PasswordCase{"rightInEnvironment", true, "right-secret", "connected to"},
                      PasswordCase{"rightAsOption", false, "right-secret", "connected to"},
                      PasswordCase{"wrong", false, "wrong-secret", "refused the password"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace bridge_test
