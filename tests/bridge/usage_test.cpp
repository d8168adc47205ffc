// pelquin-bridge's bad usage: one line on standard error and status 2, on which its units
// do not restart, before anything is connected.
#include "tests/bridge/bridge_system.h"

namespace bridge_test {
namespace {

// One bad command line and what it must provoke. The name becomes part of the test's name, so it
// has to be unique and made of letters, digits or underscores.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* line;  // a part of the one line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in UsageCase's namespace;
// without it a failure would print the struct's raw bytes.
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class Usage : public BridgeTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, OneLineAndStatus2) {
  auto bridge = startBridge(GetParam().args);
  bridge->closeInput();
  // Waiting for the exit first means that whatever the bridge wrote is already there, so the reads
  // below can use a timeout of zero.
  ASSERT_EQ(bridge->wait(e2e::kPatience), 2);
  auto line = bridge->readLine(ChildProcess::Stream::Err, 0ms);
  ASSERT_TRUE(line);
  EXPECT_NE(line->find(GetParam().line), std::string::npos) << *line;
  EXPECT_EQ(bridge->readLine(ChildProcess::Stream::Err, 0ms), std::nullopt) << "more than one line";
}

// Each line is matched as a substring, so a case pins only the words that tell its error apart. A
// missing value and an empty one are separate cases with different messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    ::testing::Values(UsageCase{"noSource", {}, "missing source"},
                      UsageCase{"unknownSource", {"winamp"}, "unknown source \"winamp\""},
                      UsageCase{"unknownOption", {"mpd", "--hots", "x"}, "unknown option \"--hots\""},
                      UsageCase{"missingValue", {"mpd", "--host"}, "--host needs a value"},
                      UsageCase{"emptyHost", {"mpd", "--host", ""}, "--host takes"},
                      UsageCase{"badPort", {"mpd", "--port", "66000"}, "--port takes a port number"},
                      UsageCase{"twice", {"mpd", "--port", "1", "--port", "2"}, "--port is given twice"},
                      UsageCase{
                          "appNotABundleIdentifier", {"mpd", "--app", "my mpd"}, "not a bundle identifier"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace bridge_test
