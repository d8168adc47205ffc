// One method call in flight on the bridge's connection, never waited for: its reply, its
// error or its deadline's error goes to `done`, once, from the event loop. Dropping the
// object cancels the call, so nothing runs for a player that has gone.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <systemd/sd-bus.h>

#include "common/bus_ptr.h"

namespace bridge::mpris {

inline constexpr const char* kBusDriver = "org.freedesktop.DBus";
inline constexpr const char* kBusDriverPath = "/org/freedesktop/DBus";
inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// How long any player or the bus has to answer, unless set otherwise: a stalled player
// costs one line, and what changed meanwhile is read once it answers again.
inline constexpr std::chrono::milliseconds kCallDeadline{5000};

// For tests: the deadline of the calls started from now on (a stall seen sooner, or a
// huge reply given the time a sanitizer takes to build it). Loop thread.
void setCallDeadline(std::chrono::milliseconds deadline);

class BusCall {
public:
  // `reply` is a method return or an error (sd_bus_message_is_method_error); the call's
  // owner may drop the BusCall from inside `done`.
  using Done = std::function<void(sd_bus_message* reply)>;

  // Sends `call`; null when it cannot be sent, with the negative errno in `error`.
  static std::unique_ptr<BusCall> start(sd_bus* bus, sd_bus_message* call, Done done, int& error);

  ~BusCall() = default;
  BusCall(const BusCall&) = delete;
  BusCall& operator=(const BusCall&) = delete;

private:
  explicit BusCall(Done done) : done_(std::move(done)) {}
  static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);

  Done done_;
  sim::BusSlotPtr slot_;
};

// A new method call message, or null (with the negative errno in `error`).
sim::BusMessagePtr newMethodCall(sd_bus* bus, const char* destination, const char* path,
                                 const char* interface, const char* member, int& error);

// The error's name, for a line; "" for a method return.
std::string errorName(sd_bus_message* reply);

}  // namespace bridge::mpris
