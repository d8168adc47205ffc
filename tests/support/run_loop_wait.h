// Runs the main run loop until a condition holds or a timeout passes.
#pragma once

#include <chrono>
#include <functional>

namespace pelquin::test {

// Runs the loop (on the main thread) and checks `done` every few milliseconds; true when
// it held before `timeout`.
bool runLoopUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(3));
// Runs the loop for `duration`, whatever happens.
void runLoopFor(std::chrono::milliseconds duration);

}  // namespace pelquin::test
