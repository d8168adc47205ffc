/*
 * Drives the bridge and the command-line tool as child processes and reads back what they print.
 * Commands are posted through the tool, announcements come back as JSON lines from the service,
 * and the bridge's own log is searched on its standard error. The checkers take an optional
 * message, so a timeout can be passed straight to them and is reported as a failure.
 */
#include "tests/bridge/bridge_system.h"

namespace bridge_test {

std::unique_ptr<ChildProcess> BridgeTest::startBridge(const std::vector<std::string>& args,
                                                      const std::vector<std::string>& env) {
  std::vector<std::string> argv{(root() / "usr/bin/pelquin-bridge").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto childEnv = environment();
  childEnv.insert(childEnv.end(), env.begin(), env.end());
  return std::make_unique<ChildProcess>(argv, childEnv);
}

void BridgeTest::postCommand(const std::string& verb, const std::string& app) {
  Run run = pelquinctlRun({verb, app});
  // ASSERT leaves only this function: the test is marked as failed, but the caller carries on.
  ASSERT_EQ(run.status, 0) << run.err;
}

// A refresh that finds no observer yet is lost, not late: one second is far beyond what
// the observed one takes to answer, so a second refresh is only posted for a lost one.
std::optional<Message> BridgeTest::refreshUntilAnnounced(Service& service, const std::string& app) {
  // Each round waits up to a second for a line, so the waiting adds up to ten seconds at most
  // before the test fails.
  for (int attempt = 0; attempt < 10; ++attempt) {
    postCommand("refresh", app);
    if (auto line = service.process().readLine(ChildProcess::Stream::Out, 1000ms)) return messageOf(*line);
  }
  ADD_FAILURE() << "no announcement after 10 refreshes";
  return std::nullopt;
}

::testing::AssertionResult isRegistration(const std::optional<Message>& message) {
  if (!message) return ::testing::AssertionFailure() << "no message";
  if (message->isRegistration()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << message->name << " " << message->userInfo.dump();
}

::testing::AssertionResult announcesNothing(const std::optional<Message>& message) {
  if (!message) return ::testing::AssertionFailure() << "no message";
  if (message->announcesNothing()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << message->name << " " << message->userInfo.dump();
}

void expectNext(const std::optional<Message>& message, const std::string& title,
                const std::string& subtitle) {
  // Stops here on an empty optional, since the lines below dereference it. ASSERT needs a function
  // returning void, which is why this one gives no result.
  ASSERT_TRUE(message);
  EXPECT_EQ(message->name, "nextTrack");
  EXPECT_EQ(message->title(), title) << message->userInfo.dump();
  // An empty subtitle means it is not checked, not that it must be empty.
  if (!subtitle.empty()) {
    EXPECT_EQ(message->subtitle(), subtitle) << message->userInfo.dump();
  }
}

Message messageOf(const std::string& line) {
  e2e::Json parsed = e2e::Json::parse(line);
  std::string name = parsed.at("message");
  const std::string prefix = std::string(PELQUIN_SERVICE_ID) + "/";
  // Only a prefix at position 0 is removed; a name from elsewhere stays whole, so comparisons with
  // short names fail visibly.
  if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
  return Message{name, parsed.at("userInfo")};
}

std::optional<std::string> bridgeLine(ChildProcess& bridge, const std::string& text,
                                      std::chrono::milliseconds timeout) {
  // One deadline covers all the lines read, so a bridge that logs steadily cannot extend the wait.
  // Skipped lines are consumed, and a later call will not find them.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = bridge.readLine(ChildProcess::Stream::Err, left);
    if (!line) return std::nullopt;
    if (line->find(text) != std::string::npos) return line;
  }
}

}  // namespace bridge_test
