#include "desktop/sink/payload_value.h"

#include <algorithm>

namespace ctl {

const Value* Value::find(std::string_view key) const noexcept {
  const Entries* entries = as<Entries>();
  if (!entries) return nullptr;
  auto it = std::lower_bound(entries->begin(), entries->end(), key,
                             [](const Entry& entry, std::string_view k) { return entry.key < k; });
  return it != entries->end() && it->key == key ? &it->value : nullptr;
}

std::string kindOf(const Value* value) {
  if (!value || value->as<std::monostate>()) return "nothing";
  if (value->as<std::string>()) return "a string";
  if (value->as<bool>()) return "a boolean";
  if (value->as<std::int64_t>() || value->as<double>()) return "a number";
  if (value->as<Bytes>()) return "data";
  if (value->as<Entries>()) return "a dictionary";
  if (value->as<Items>()) return "an array";
  return "a " + value->as<OtherObject>()->className;
}

}  // namespace ctl
