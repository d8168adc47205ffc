// The tests' child process: a line on one output arrives while the other output fills
// its pipe, an unterminated last line still counts, the environment is inherited or
// exactly the one given, and a child that is gone fails a write without ending the test.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <stdexcept>

namespace {

using pelquin::test::ChildProcess;
using namespace std::chrono_literals;

constexpr std::size_t kFlood = 1 << 20;  // far over a pipe's 64 KiB

ChildProcess shell(const std::string& script,
                   ChildProcess::Options options = {.environment = {}, .captureStderr = true}) {
  return ChildProcess({"/bin/sh", "-c", script}, std::move(options));
}

// kFlood bytes and a newline on standard output.
const std::string kFloodScript = "head -c " + std::to_string(kFlood) + " /dev/zero | tr '\\0' x; echo";

TEST(ChildProcess, ALineOnOneOutputArrivesWhileTheOtherFills) {
  enum class Ready { onStdout, onStderr, never };
  struct Case {
    const char* what;
    std::string script;
    Ready ready;
    std::size_t floods;
  } cases[] = {
      {"standard output floods", kFloodScript + "; echo ready >&2", Ready::onStderr, 1},
      {"standard error floods", "{ " + kFloodScript + "; } >&2; echo ready", Ready::onStdout, 1},
      {"both flood while it is waited for", kFloodScript + "; { " + kFloodScript + "; } >&2", Ready::never,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess child = shell(c.script);
    if (c.ready == Ready::onStdout) {
      EXPECT_EQ(child.readLine(10s), "ready");
    } else if (c.ready == Ready::onStderr) {
      EXPECT_EQ(child.readStderrLine(10s), "ready");
    }
    EXPECT_EQ(child.wait(10s), 0);
    EXPECT_EQ(child.stdoutText().size() + child.stderrText().size(), c.floods * (kFlood + 1));
  }
}

TEST(ChildProcess, AnUnterminatedLastLineIsALine) {
  ChildProcess child = shell("printf 'one\\ntwo'; printf 'three' >&2");
  EXPECT_EQ(child.readLine(), "one");
  EXPECT_EQ(child.readLine(), "two");
  EXPECT_EQ(child.readLine(), std::nullopt);
  EXPECT_EQ(child.readStderrLine(), "three");
  EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcess, InheritsTheEnvironmentOrGetsExactlyTheOneGiven) {
  ASSERT_EQ(setenv("PELQUIN_INHERITED", "yes", 1), 0);
  const char* script = "echo \"${PELQUIN_INHERITED-unset} ${PELQUIN_GIVEN-unset}\"";
  ChildProcess inheriting = shell(script, {.environment = {"PELQUIN_GIVEN=given"}});
  EXPECT_EQ(inheriting.readLine(), "yes given");
  ChildProcess exact = shell(script, {.environment = {"PELQUIN_GIVEN=given"}, .inheritEnvironment = false});
  EXPECT_EQ(exact.readLine(), "unset given");
  unsetenv("PELQUIN_INHERITED");
}

TEST(ChildProcess, WritingToAChildThatIsGoneThrowsAndLaterChildrenKeepSigpipe) {
  ChildProcess gone = shell("exit 3");
  EXPECT_EQ(gone.wait(), 3);
  EXPECT_THROW(gone.writeLine("anyone?"), std::runtime_error);

  // The test process now ignores SIGPIPE; a child must not inherit that.
  ChildProcess child = shell("exec grep SigIgn /proc/self/status");
  std::string line = child.readLine().value_or("");
  ASSERT_TRUE(line.starts_with("SigIgn:")) << line;
  unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}

}  // namespace
