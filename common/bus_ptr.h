// Owning handles for the sd-bus objects of the programs' own connections (the host's
// MPRIS player, pelquinctl's and the bridge's): the only owners outside the platform.
#pragma once

#include <memory>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

namespace sim {

template <class T, T* (*Unref)(T*)>
struct BusUnref {
  void operator()(T* p) const noexcept { Unref(p); }
};

// Closing never flushes: see bus_flush.h for a bounded flush.
using BusPtr = std::unique_ptr<sd_bus, BusUnref<sd_bus, sd_bus_close_unref>>;
using BusMessagePtr = std::unique_ptr<sd_bus_message, BusUnref<sd_bus_message, sd_bus_message_unref>>;
using BusSlotPtr = std::unique_ptr<sd_bus_slot, BusUnref<sd_bus_slot, sd_bus_slot_unref>>;
// Disabled as it goes, so that a source another reference keeps alive fires no more.
using EventSourcePtr =
    std::unique_ptr<sd_event_source, BusUnref<sd_event_source, sd_event_source_disable_unref>>;

// An sd_bus_error that frees what a call put in it.
struct BusError {
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, a compound literal in C++
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&error); }
  sd_bus_error* get() noexcept { return &error; }
};

}  // namespace sim
