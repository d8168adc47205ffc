// Whether the session bus (DBUS_SESSION_BUS_ADDRESS) can be reached, checked before a
// verb relies on it: the platform's notify center drops posts silently when it cannot.
#pragma once

namespace ctl {

// Throws ToolError naming the reason when no connection to the bus can be made.
void requireSessionBus();

}  // namespace ctl
