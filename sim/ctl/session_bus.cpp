#include "sim/ctl/session_bus.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>
#include <string>

#include "sim/ctl/tool.h"

namespace ctl {

namespace {

struct BusUnref {
  void operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }
};
using BusHandle = std::unique_ptr<sd_bus, BusUnref>;

[[noreturn]] void unreachable(int error) {
  throw ToolError(std::string("cannot reach the session bus: ") + std::strerror(-error));
}

}  // namespace

// The unique name arrives with the daemon's answer to Hello: only then is the bus known
// to be there.
void requireSessionBus() {
  sd_bus* raw = nullptr;
  if (int r = sd_bus_open_user(&raw); r < 0) unreachable(r);
  BusHandle bus(raw);
  const char* unique = nullptr;
  if (int r = sd_bus_get_unique_name(bus.get(), &unique); r < 0) unreachable(r);
}

}  // namespace ctl
