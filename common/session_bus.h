// The programs' own connection to the session bus (DBUS_SESSION_BUS_ADDRESS), ready
// once made: the daemon has answered Hello, so that a name asked for or a call made
// next goes out on a connection known to work.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/bus_ptr.h"

namespace sim {

// How long any wait for the daemon may take.
inline constexpr std::chrono::seconds kBusDeadline{2};

struct SessionBus {
  BusPtr bus;         // null when none could be made
  std::string error;  // then why: "cannot reach the session bus…"
};

// A connection the daemon has said Hello to, its method calls timing out after
// kBusDeadline; or why not, saying that DBUS_SESSION_BUS_ADDRESS is not set, or which
// address failed and how.
SessionBus openSessionBus();

// The unique name of the connection that owns `name`, when it is owned.
std::optional<std::string> nameOwner(sd_bus* bus, const std::string& name);

// The pid of the process that owns `name`, when it is owned and the daemon tells.
std::optional<pid_t> ownerPid(sd_bus* bus, const std::string& name);

}  // namespace sim
