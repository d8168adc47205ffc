/*
 * Reads D-Bus variants by the signature they really have and keeps the message's read position in
 * step. readDict walks the entries and lends each value to a callback as a BusValue; a nested
 * dictionary goes back through readDict. The taken flag links the two: it says the variant was
 * entered, so readDict must not skip it again.
 */
#include "desktop/bridge/mpris/bus_values.h"

namespace bridge::mpris {

std::optional<std::string> BusValue::basic(char type) {
  // A wrong type returns before anything is entered, so the value stays untaken and readDict can
  // skip it.
  if (taken_ || type_.size() != 1 || type_[0] != type) return std::nullopt;
  const char contents[] = {type, '\0'};
  const char* text = nullptr;
  if (sd_bus_message_enter_container(m_, 'v', contents) <= 0) return std::nullopt;
  taken_ = true;
  int r = sd_bus_message_read_basic(m_, type, &text);
  if (sd_bus_message_exit_container(m_) < 0 || r <= 0) return std::nullopt;
  // sd-bus's text points into the message, so it is copied out.
  return std::string(text);
}

std::optional<std::string> BusValue::string() { return basic('s'); }
std::optional<std::string> BusValue::objectPath() { return basic('o'); }

std::optional<bool> BusValue::boolean() {
  if (taken_ || type_ != "b") return std::nullopt;
  // sd-bus writes a boolean as an int; a bool here would be overrun.
  int value = 0;
  if (sd_bus_message_enter_container(m_, 'v', "b") <= 0) return std::nullopt;
  taken_ = true;
  int r = sd_bus_message_read_basic(m_, 'b', &value);
  if (sd_bus_message_exit_container(m_) < 0 || r <= 0) return std::nullopt;
  return value != 0;
}

std::optional<std::vector<std::string>> BusValue::strings(std::size_t max) {
  if (type_ == "s") {
    auto one = string();
    if (!one) return std::nullopt;
    return std::vector<std::string>{*one};
  }
  if (taken_ || type_ != "as" || sd_bus_message_enter_container(m_, 'v', "as") <= 0) return std::nullopt;
  taken_ = true;
  std::vector<std::string> all;
  int r = sd_bus_message_enter_container(m_, 'a', "s");
  const char* text = nullptr;
  // Reading goes on past `max` because an array can only be left at its end: with a `max` of 2 and
  // four strings, all four are read and two kept.
  while (r > 0 && (r = sd_bus_message_read_basic(m_, 's', &text)) > 0)
    if (all.size() < max) all.emplace_back(text);
  // The array is left first, then the variant around it.
  if (r < 0 || sd_bus_message_exit_container(m_) < 0 || sd_bus_message_exit_container(m_) < 0)
    return std::nullopt;
  return all;
}

bool BusValue::dict(const Each& each) {
  if (taken_ || type_ != "a{sv}" || sd_bus_message_enter_container(m_, 'v', "a{sv}") <= 0) return false;
  taken_ = true;
  return readDict(m_, each) && sd_bus_message_exit_container(m_) >= 0;
}

std::string variantType(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  // Peeking does not move the position, so the variant can still be entered or skipped.
  if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents) return {};
  return contents;
}

bool readDict(sd_bus_message* m, const BusValue::Each& each) {
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return false;
  int r = 0;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read_basic(m, 's', &key) <= 0) return false;
    BusValue value(m, variantType(m));
    each(key, value);
    if (!value.taken() && sd_bus_message_skip(m, "v") < 0) return false;
    if (sd_bus_message_exit_container(m) < 0) return false;
  }
  // 0 means the array's end was reached; a negative value is a read error, even after entries were
  // already delivered.
  return r == 0 && sd_bus_message_exit_container(m) >= 0;
}

}  // namespace bridge::mpris
