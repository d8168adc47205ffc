/*
 * Connects to the session bus and asks its daemon who owns a name. Opening returns before the
 * daemon has answered, so the connection is then driven by hand until it is ready; a failure in
 * either step ends as a null bus and a message. Both lookups go through one helper and give
 * nullopt for a failed call as for a name nobody owns.
 */
#include "common/session_bus.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

std::string unreachable(int error) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return "cannot reach the session bus: DBUS_SESSION_BUS_ADDRESS is not set";
  return std::string("cannot reach the session bus at ") + address + ": " +
         (error == -ETIMEDOUT ? "the daemon does not answer" : std::strerror(-error));
}

// Processes the connection until the daemon's answer to Hello has come.
int waitUntilReady(sd_bus* bus) {
  // One deadline covers the whole wait: each sleep below gets only what is left of it, and setting
  // the system time does not move it.
  auto deadline = Clock::now() + kBusDeadline;
  for (;;) {
    if (int ready = sd_bus_is_ready(bus); ready != 0) return ready < 0 ? ready : 0;
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return r;
    // Something was processed and more may be queued, so look again before sleeping.
    if (r > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -ETIMEDOUT;
    if (r = sd_bus_wait(bus, static_cast<std::uint64_t>(left)); r < 0) return r;
  }
}

// A call to the daemon itself with one string argument, its reply when it succeeded.
BusMessagePtr askDaemon(sd_bus* bus, const char* method, const std::string& name) {
  BusError error;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             method, error.get(), &reply, "s", name.c_str());
  BusMessagePtr owned(reply);
  if (r < 0) return nullptr;
  return owned;
}

}  // namespace

SessionBus openSessionBus() {
  sd_bus* raw = nullptr;
  if (int r = sd_bus_open_user(&raw); r < 0) return {nullptr, unreachable(r)};
  BusPtr bus(raw);
  sd_bus_set_method_call_timeout(bus.get(), std::chrono::microseconds(kBusDeadline).count());
  if (int r = waitUntilReady(bus.get()); r < 0) return {nullptr, unreachable(r)};
  return {std::move(bus), {}};
}

std::optional<pid_t> ownerPid(sd_bus* bus, const std::string& name) {
  BusMessagePtr reply = askDaemon(bus, "GetConnectionUnixProcessID", name);
  std::uint32_t pid = 0;
  if (!reply || sd_bus_message_read(reply.get(), "u", &pid) <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

std::optional<std::string> nameOwner(sd_bus* bus, const std::string& name) {
  BusMessagePtr reply = askDaemon(bus, "GetNameOwner", name);
  const char* owner = nullptr;
  if (!reply || sd_bus_message_read(reply.get(), "s", &owner) <= 0 || !owner) return std::nullopt;
  // The string read lies in the reply's memory, so it is copied before the reply goes.
  return std::string(owner);
}

}  // namespace sim
