// pelquinctl's own connection to the session bus (DBUS_SESSION_BUS_ADDRESS), made before
// a verb relies on the bus: the platform's notify center drops posts silently when it
// cannot reach it, and its messaging center says less than a user needs.
#pragma once

#include <systemd/sd-bus.h>

#include <sys/types.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace ctl {

// Closing never flushes: a stopped daemon would hold the tool for as long as it stays so.
struct BusClose {
  void operator()(sd_bus* bus) const noexcept { sd_bus_close_unref(bus); }
};
using BusHandle = std::unique_ptr<sd_bus, BusClose>;

// How long any wait for the daemon may take.
inline constexpr std::chrono::seconds kBusDeadline{2};

// A connection the daemon has said Hello to. Throws ToolError "cannot reach the session
// bus: …" saying that DBUS_SESSION_BUS_ADDRESS is not set, or which address failed and why.
BusHandle connectSessionBus();
inline void requireSessionBus() { connectSessionBus(); }

// The unique name of the connection that owns `name`, when it is owned.
std::optional<std::string> nameOwner(sd_bus* bus, const std::string& name);

// The pid of the process that owns `name`, when it is owned and the daemon tells.
std::optional<pid_t> ownerPid(sd_bus* bus, const std::string& name);

}  // namespace ctl
