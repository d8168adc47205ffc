/*
 * Sorts a failed call's D-Bus error into a CallFailure and a line for the user. The error's name
 * decides first; for a missing reply, the time waited and the sender decide too, since the same
 * name can mean a slow server or one that left.
 */
#include "desktop/notify/server_error.h"

#include <string.h>

#include <charconv>
#include <optional>
#include <string_view>

namespace ctl {

namespace {

constexpr std::string_view kSpawnErrors = "org.freedesktop.DBus.Error.Spawn.";

// The number that ends `text` ("Process … received signal 5"), if it ends with one.
std::optional<int> trailingNumber(std::string_view text) {
  auto digits = text.find_last_not_of("0123456789");
  digits = digits == std::string_view::npos ? 0 : digits + 1;
  int number = 0;
  auto [end, ec] = std::from_chars(text.data() + digits, text.data() + text.size(), number);
  // "status 1" gives 1; no closing digits, or a number beyond int, gives nothing and the bus's
  // message is kept.
  if (digits == text.size() || ec != std::errc()) return std::nullopt;
  return number;
}

std::string spawnFailure(std::string_view name, std::string_view message) {
  std::string why(message);
  if (name.ends_with(".ChildSignaled")) {
    if (auto signal = trailingNumber(message))
      why = "the bus started it and it was killed by signal " + std::to_string(*signal) + " (" +
            sigdescr_np(*signal) + ")";
  } else if (name.ends_with(".ChildExited")) {
    if (auto status = trailingNumber(message))
      why = "the bus started it and it exited with status " + std::to_string(*status);
  }
  return "the notification server could not start: " + why;
}

}  // namespace

ServerError readServerError(const sd_bus_error& error, std::chrono::steady_clock::duration waited,
                            bool fromBus) {
  std::string_view name = error.name ? error.name : "";
  std::string_view message = error.message ? error.message : "";
  if (name.starts_with(kSpawnErrors)) return {CallFailure::NotStarted, spawnFailure(name, message)};
  if (name == SD_BUS_ERROR_SERVICE_UNKNOWN || name == SD_BUS_ERROR_NAME_HAS_NO_OWNER)
    return {CallFailure::Missing, "no notification server is running (" + std::string(message) + ")"};
  if (name == SD_BUS_ERROR_NO_REPLY || name == SD_BUS_ERROR_TIMEOUT) {
    // The deadline is tested before the sender: after 3 s it is NoAnswer whoever sent the error.
    // After 1 s it is WentAway from the bus, while from the server it falls through to Other with
    // the server's own message.
    if (waited >= kCallDeadline)
      return {CallFailure::NoAnswer, "the notification server did not answer in time"};
    if (fromBus) return {CallFailure::WentAway, "the notification server went away"};
  }
  if (message.empty()) return {CallFailure::Other, name.empty() ? "error" : std::string(name)};
  return {CallFailure::Other, std::string(message)};
}

}  // namespace ctl
