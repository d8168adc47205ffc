// A fault a test may ask of the programs' file writes (listen --fault slow-writes): from
// then on each file's bytes go in two halves with a pause between them, so that a
// reader that could ever see a file being written would see it half written. Zero, the
// default, writes at once.
#pragma once

#include <chrono>

namespace sim {

void setWritePause(std::chrono::microseconds pause);
std::chrono::microseconds writePause();

}  // namespace sim
