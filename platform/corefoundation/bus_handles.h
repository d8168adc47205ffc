// For platform pieces only: owning handles for sd-bus and sd-event objects, and the
// platform's own connections to the session bus.
#pragma once

#include <memory>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include "platform/runtime/export.h"

namespace corefoundation::bus {

template <class T, T* (*Unref)(T*)>
struct Unreffer {
  void operator()(T* p) const noexcept { Unref(p); }
};

// Closing never flushes: sd_bus_flush has no timeout, and a stopped daemon would hold
// the caller for as long as it stays stopped.
using BusPtr = std::unique_ptr<sd_bus, Unreffer<sd_bus, sd_bus_close_unref>>;
using MessagePtr = std::unique_ptr<sd_bus_message, Unreffer<sd_bus_message, sd_bus_message_unref>>;
using SlotPtr = std::unique_ptr<sd_bus_slot, Unreffer<sd_bus_slot, sd_bus_slot_unref>>;
using EventPtr = std::unique_ptr<sd_event, Unreffer<sd_event, sd_event_unref>>;
using EventSourcePtr =
    std::unique_ptr<sd_event_source, Unreffer<sd_event_source, sd_event_source_disable_unref>>;

// A new connection to the session bus, of the platform's own: never the thread's default
// bus, which belongs to the program. sd_bus_open_user takes DBUS_SESSION_BUS_ADDRESS when
// it is set. Opening does not wait for the daemon: authentication and Hello complete
// while the connection is processed. Null when no bus is reachable.
PLATFORM_EXPORT BusPtr openSessionBus() noexcept;

}  // namespace corefoundation::bus
