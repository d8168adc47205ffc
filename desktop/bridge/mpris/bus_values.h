// Values off the bus as a hostile player may send them: every a{sv} entry is read by
// the type it has, and one of another type than asked for is skipped and its type told,
// never trusted.
#pragma once

#include <systemd/sd-bus.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge::mpris {

// The value of one entry (a variant), read at most once.
class BusValue {
public:
  BusValue(sd_bus_message* m, std::string type) : m_(m), type_(std::move(type)) {}
  // Its D-Bus signature, for a line about a value of the wrong type.
  const std::string& type() const { return type_; }
  bool taken() const { return taken_; }

  std::optional<std::string> string();      // s
  std::optional<std::string> objectPath();  // o
  std::optional<bool> boolean();            // b
  // as, or a lone s; at most `max` of them, the rest skipped.
  std::optional<std::vector<std::string>> strings(std::size_t max);
  // a{sv}, each entry to `each`; false when it is not one (or cannot be read).
  using Each = std::function<void(std::string_view key, BusValue& value)>;
  bool dict(const Each& each);

private:
  std::optional<std::string> basic(char type);

  sd_bus_message* m_;
  std::string type_;
  bool taken_ = false;
};

// Reads a{sv} at the message's position, each entry to `each` (an entry it does not
// take is skipped). False when no a{sv} is there or it cannot be read.
bool readDict(sd_bus_message* m, const BusValue::Each& each);

// The signature of a variant at the message's position, or "" when none is there.
std::string variantType(sd_bus_message* m);

}  // namespace bridge::mpris
