/*
 * Starts the bridge as a child process and talks to it through signals on the session bus.
 * refreshed() ties the two together: it posts a command and reads the service's output for the
 * announcement that answers.
 */
#include "tests/bridge/mpris_system.h"

#include <systemd/sd-bus.h>

#include <chrono>

#include "common/bus_ptr.h"
#include "common/session_bus.h"

namespace e2e {

std::unique_ptr<ChildProcess> BridgeSystemTest::startBridge(std::vector<std::string> extra) {
  std::vector<std::string> argv{(root() / "usr/bin/pelquin-bridge").string(), "mpris"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return std::make_unique<ChildProcess>(argv, environment());
}

void BridgeSystemTest::postCommand(const std::string& word, const std::string& app) {
  // Each post uses a connection of its own, which closes when the function returns.
  sim::BusPtr bus = sim::openSessionBus().bus;
  ASSERT_TRUE(bus);
  std::string name = std::string(PELQUIN_SERVICE_ID) + "/" + word + "/" + app;
  ASSERT_GE(sd_bus_emit_signal(bus.get(), "/org/pelquin/DarwinNotify", "org.pelquin.DarwinNotify", "Post",
                               "s", name.c_str()),
            0);
  // Emitting may only queue the signal; flushing writes it out before the connection goes.
  ASSERT_GE(sd_bus_flush(bus.get()), 0);
}

std::optional<Message> BridgeSystemTest::refreshed(Service& service, const std::string& app) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    // Posted again on each turn, with up to 200 ms for an answer.
    postCommand("manualUpdate", app);
    if (auto line = service.process().readLine(ChildProcess::Stream::Out, 200ms)) {
      Json parsed = Json::parse(*line);
      std::string name = parsed.at("message");
      // Keeps what follows the last slash of the message name.
      return Message{name.substr(name.rfind('/') + 1), parsed.at("userInfo")};
    }
  }
  ADD_FAILURE() << "the bridge never answered a refresh";
  return std::nullopt;
}

}  // namespace e2e
