// The baselines' side of the bus: sd-bus used directly, as a program without the
// platform would use it, for messages laid out as the messaging center lays out its own.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace bench::bare {

struct CloseBus {
  void operator()(sd_bus* bus) const noexcept { sd_bus_close_unref(bus); }
};
struct UnrefMessage {
  void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, CloseBus>;
using Message = std::unique_ptr<sd_bus_message, UnrefMessage>;
using Clock = std::chrono::steady_clock;

// A new connection to the bus that DBUS_SESSION_BUS_ADDRESS names, its Hello answered;
// null when there is none.
Bus openBus();

// What a next-track message announces: `artwork` when it holds any bytes, else a fixed
// pattern of `artworkBytes` bytes.
struct Metadata {
  std::string title, subtitle;
  std::size_t artworkBytes = 0;
  std::span<const std::uint8_t> artwork = {};
};

// The fixed pattern of `bytes` bytes that stands for artwork.
const std::vector<std::uint8_t>& artworkOf(std::size_t bytes);

// The artwork of a next-track message laid out as makeMessage lays it out, or empty
// when `message` is not one.
std::span<const std::uint8_t> artworkIn(sd_bus_message* message);

// The SHA-256 of `bytes` in lower-case hexadecimal.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

// A one-way method call to `center` carrying `name` and the payload {app, metadata},
// metadata left out when null: the messaging center's wire layout, keys in order.
Message makeMessage(sd_bus* bus, const std::string& center, const std::string& name, const std::string& app,
                    const Metadata* metadata);

// Whether `name` has an owner on the bus: 1 or 0, or a negative errno.
int hasOwner(sd_bus* bus, const std::string& name);

// sd_bus_send, then processes the connection until its write queue is empty, waiting
// until `deadline` at most. 0, or a negative errno.
int sendBounded(sd_bus* bus, sd_bus_message* message, Clock::time_point deadline);

}  // namespace bench::bare
