#include "desktop/shared/session_bus.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/shared/command_line.h"

namespace ctl {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void unreachable(int error) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address)
    throw ToolError("cannot reach the session bus: DBUS_SESSION_BUS_ADDRESS is not set");
  throw ToolError(std::string("cannot reach the session bus at ") + address + ": " +
                  (error == -ETIMEDOUT ? "the daemon does not answer" : std::strerror(-error)));
}

// Processes the connection until the daemon's answer to Hello has come.
int waitUntilReady(sd_bus* bus) {
  auto deadline = Clock::now() + kBusDeadline;
  for (;;) {
    if (int ready = sd_bus_is_ready(bus); ready != 0) return ready < 0 ? ready : 0;
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return r;
    if (r > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -ETIMEDOUT;
    if (r = sd_bus_wait(bus, static_cast<std::uint64_t>(left)); r < 0) return r;
  }
}

}  // namespace

BusHandle connectSessionBus() {
  sd_bus* raw = nullptr;
  if (int r = sd_bus_open_user(&raw); r < 0) unreachable(r);
  BusHandle bus(raw);
  sd_bus_set_method_call_timeout(bus.get(), std::chrono::microseconds(kBusDeadline).count());
  if (int r = waitUntilReady(bus.get()); r < 0) unreachable(r);
  return bus;
}

std::optional<pid_t> ownerPid(sd_bus* bus, const std::string& name) {
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, a compound literal in C++
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", &error, &reply, "s", name.c_str());
  sd_bus_error_free(&error);
  std::uint32_t pid = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "u", &pid);
  sd_bus_message_unref(reply);
  if (r <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

std::optional<std::string> nameOwner(sd_bus* bus, const std::string& name) {
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, a compound literal in C++
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetNameOwner", &error, &reply, "s", name.c_str());
  sd_bus_error_free(&error);
  const char* owner = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply, "s", &owner);
  std::optional<std::string> found;
  if (r > 0 && owner) found = owner;
  sd_bus_message_unref(reply);
  return found;
}

}  // namespace ctl
