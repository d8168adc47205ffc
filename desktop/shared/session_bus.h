// A desktop program's connection to the session bus, made before a command relies on
// it: the platform's notify center drops posts silently when it cannot reach the bus,
// and its messaging center says less than a user needs.
#pragma once

#include "common/session_bus.h"

namespace ctl {

using sim::kBusDeadline;
using sim::nameOwner;
using sim::ownerPid;

// A connection the daemon has said Hello to. Throws ToolError "cannot reach the session
// bus: …" saying that DBUS_SESSION_BUS_ADDRESS is not set, or which address failed and why.
sim::BusPtr connectSessionBus();
inline void requireSessionBus() { connectSessionBus(); }

}  // namespace ctl
