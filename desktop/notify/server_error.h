// A failed call to the notification server as pelquinctl listen --notify reads it: the
// one line a user reads, and what it means for the notification the call carried.
#pragma once

#include <chrono>
#include <string>

#include <systemd/sd-bus.h>

namespace ctl {

// Each call to the server has a deadline of its own, so that a server that never answers
// holds no notification longer than this.
inline constexpr std::chrono::seconds kCallDeadline{3};

enum class CallFailure {
  NotStarted,  // the bus tried to start a server and could not
  Missing,     // no server runs and none can be started
  WentAway,    // the server left the bus while the call waited on it
  NoAnswer,    // no answer within kCallDeadline: it may have been shown
  Other,
};

struct ServerError {
  CallFailure kind;
  std::string line;
};

// `waited`: from the call's sending to its failure. A "no reply" before the deadline
// comes from the bus, for a server that left without answering.
ServerError readServerError(const sd_bus_error& error, std::chrono::steady_clock::duration waited);

}  // namespace ctl
