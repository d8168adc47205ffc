// The end-to-end tests' system with pelquin-bridge mpris in it: the bridge started from
// the staging root, and the two commands posted as pelquinctl and the notification's
// button post them (a Darwin notification named for the app).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/system.h"

namespace e2e {

class BridgeSystemTest : public SystemTest {
protected:
  std::unique_ptr<ChildProcess> startBridge(std::vector<std::string> extra = {});
  // word: "skipNext" or "manualUpdate".
  void postCommand(const std::string& word, const std::string& app);
  // Posts refresh for `app` until an announcement answers it (the bridge's observers are
  // added asynchronously, so a command posted at once may find none): that answer.
  std::optional<Message> refreshed(Service& service, const std::string& app);
};

}  // namespace e2e
