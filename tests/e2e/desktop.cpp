/*
 * Runs command-line tools to their end and polls conditions, for tests that watch a state from
 * outside.
 */
#include "tests/e2e/desktop.h"

#include <signal.h>

#include <thread>

namespace e2e {

std::optional<std::string> DesktopTest::missingTool(const std::vector<std::string>& names) {
  for (const auto& name : names)
    if (!pelquin::test::findProgram(name)) return name;
  return std::nullopt;
}

// A tool still running after kPatience gets status -1 and the output it had so far, which is
// collected before the kill.
DesktopTest::ToolRun DesktopTest::tool(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& extra) {
  std::vector<std::string> resolved = argv;
  resolved[0] = pelquin::test::findProgram(argv[0]).value_or(argv[0]);
  auto env = environment();
  env.insert(env.end(), extra.begin(), extra.end());
  ChildProcess process(resolved, env);
  process.closeInput();
  auto status = process.wait(kPatience);
  ToolRun run{status.value_or(-1), process.pending(ChildProcess::Stream::Out),
              process.pending(ChildProcess::Stream::Err)};
  if (!status) process.signal(SIGKILL);
  return run;
}

// Asks before looking at the clock, so `ask` runs at least once even with a zero timeout.
bool DesktopTest::eventually(const std::function<bool()>& ask, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ask()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// Takes off every trailing newline, not just one: two at the end both go.
std::string chomp(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace e2e
