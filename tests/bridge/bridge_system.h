// The whole system with pelquin-bridge in the library's place: the test's private bus,
// HOME and `pelquinctl listen --json` (tests/e2e/system.h), and the bridge started on
// them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/system.h"

namespace bridge_test {

using e2e::ChildProcess;
using e2e::Message;
using e2e::Service;
using namespace std::chrono_literals;

inline constexpr const char* kMpdApp = "org.musicpd.mpd";

class BridgeTest : public e2e::SystemTest {
protected:
  // `pelquin-bridge ARGS`, its environment the test's and `env`.
  std::unique_ptr<ChildProcess> startBridge(const std::vector<std::string>& args,
                                            const std::vector<std::string>& env = {});
  // `pelquinctl VERB APP`: "skip" or "refresh", which must succeed.
  void postCommand(const std::string& verb, const std::string& app = kMpdApp);
  // Posts refresh until the service sees an announcement again, so that the bridge's
  // observers are known to be in place before a command whose effect is awaited some
  // other way (the platform adds them asynchronously). The announcement it saw.
  std::optional<Message> refreshUntilAnnounced(Service& service, const std::string& app = kMpdApp);
};

// The message expected next, as assertions that say what came instead (or that nothing
// came): a registration, the one that says nothing is next, one announcing `title` (and
// `subtitle` when given).
::testing::AssertionResult isRegistration(const std::optional<Message>& message);
::testing::AssertionResult announcesNothing(const std::optional<Message>& message);
void expectNext(const std::optional<Message>& message, const std::string& title,
                const std::string& subtitle = {});

// A line of `pelquinctl listen --json` as the service's messages are read.
Message messageOf(const std::string& line);

// The next line of the bridge's standard error that contains `text`, skipping others.
std::optional<std::string> bridgeLine(ChildProcess& bridge, const std::string& text,
                                      std::chrono::milliseconds timeout = e2e::kPatience);

}  // namespace bridge_test
