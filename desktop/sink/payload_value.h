// A message's payload as plain values: what the messaging center's objects held, in
// types of the standard library only, so that nothing handed a message depends on the
// platform's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ctl {

struct Value;
struct Entry;

// A dictionary's entries in key order (bytewise), each key once. Of a struct declared
// here and defined below, not of std::pair: a vector of an incomplete struct is a
// complete type, which the variant below needs of its alternatives.
using Entries = std::vector<Entry>;
using Items = std::vector<Value>;
using Bytes = std::vector<std::uint8_t>;

// An object of a class that no plain value stands for, by the class's name.
struct OtherObject {
  std::string className;
};

struct Value {
  // std::monostate: null, no object at all.
  std::variant<std::monostate, std::string, bool, std::int64_t, double, Bytes, Entries, Items, OtherObject>
      held;

  template <typename T>
  const T* as() const noexcept {
    return std::get_if<T>(&held);
  }
  // The value under `key` when this is a dictionary that has one, else null: a binary
  // search, as a payload may hold a great many keys.
  const Value* find(std::string_view key) const noexcept;
};

struct Entry {
  std::string key;
  Value value;
};

// "a string", "a dictionary", ... for reasons given about a value; "nothing" for none.
std::string kindOf(const Value* value);

}  // namespace ctl
