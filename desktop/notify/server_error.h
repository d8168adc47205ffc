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

// `waited`: from the call's sending to its failure; `fromBus`: the bus itself sent the
// error, not the server. A "no reply" from the bus before the deadline is for a server
// that left without answering; the same error from the server itself is only its word,
// a failure like any other, lest what it refuses be sent to it again and again.
ServerError readServerError(const sd_bus_error& error, std::chrono::steady_clock::duration waited,
                            bool fromBus);

}  // namespace ctl
