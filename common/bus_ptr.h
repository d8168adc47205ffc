// Owning handles for the sd-bus objects of the programs' own connections (the host's
// MPRIS player, pelquinctl's notifications).
#pragma once

#include <memory>

#include <systemd/sd-bus.h>

namespace sim {

template <class T, T* (*Unref)(T*)>
struct BusUnref {
  void operator()(T* p) const noexcept { Unref(p); }
};

// Closing never flushes: see bus_flush.h for a bounded flush.
using BusPtr = std::unique_ptr<sd_bus, BusUnref<sd_bus, sd_bus_close_unref>>;
using BusMessagePtr = std::unique_ptr<sd_bus_message, BusUnref<sd_bus_message, sd_bus_message_unref>>;
using BusSlotPtr = std::unique_ptr<sd_bus_slot, BusUnref<sd_bus_slot, sd_bus_slot_unref>>;

// A new connection to the session bus (DBUS_SESSION_BUS_ADDRESS when set); null when
// none can be made, with the negative errno in `error`.
inline BusPtr openUserBus(int& error) noexcept {
  sd_bus* bus = nullptr;
  error = sd_bus_open_user(&bus);
  return BusPtr(error < 0 ? nullptr : bus);
}

}  // namespace sim
