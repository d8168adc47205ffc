#include "desktop/shared/session_bus.h"

#include "desktop/shared/command_line.h"

namespace ctl {

sim::BusPtr connectSessionBus() {
  sim::SessionBus session = sim::openSessionBus();
  if (!session.bus) throw ToolError(session.error);
  return std::move(session.bus);
}

}  // namespace ctl
