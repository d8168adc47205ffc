// What the tests against the desktop's own clients share: running a tool of the
// machine's (playerctl, busctl, dunstctl) on the test's bus, and waiting for an answer
// to come right.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/system.h"

namespace e2e {

class DesktopTest : public SystemTest {
protected:
  struct ToolRun {
    int status;
    std::string out, err;  // each line with its newline
  };
  // The first of `names` that is not on PATH, for a skip that names it.
  static std::optional<std::string> missingTool(const std::vector<std::string>& names);
  // Runs tool argv[0] (found on PATH) with the test's environment and `extra` to its end.
  ToolRun tool(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {});
  // Asks `ask` again every few milliseconds until it holds; whether it did in time.
  static bool eventually(const std::function<bool()>& ask, std::chrono::milliseconds timeout = kPatience);
};

// `text` without its trailing newline.
std::string chomp(std::string text);

}  // namespace e2e
