/*
 * Wraps a newly opened sd-bus user connection in its owning handle, turning any open error into
 * null.
 */
#include "platform/corefoundation/bus_handles.h"

namespace corefoundation::bus {

BusPtr openSessionBus() noexcept {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  return BusPtr(bus);
}

}  // namespace corefoundation::bus
