// Private to the runtime: the registry's classes by name, for objc_getClass.
//
// Read without the runtime lock, as a compiled-in class is found without it: the host's
// locator asks for a class by name on every artwork request. Slots are filled once and
// never cleared; the table grows by a copy that replaces it, and a replaced table may
// still be read, so none is freed (classes never are).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/runtime/class.h"

namespace objc::detail {

class ClassNames {
public:
  ClassNames();

  // The class registered under `name`, or null. Locking: none.
  Class find(std::string_view name) const noexcept;
  // Enters `cls` under its name; the first class entered under a name keeps it.
  // Locking: runtime lock held.
  void insert_nolock(Class cls);

private:
  // A name's length and its first and last eight bytes: the whole of a name of up to 16
  // bytes, so that a probe compares such a name without a call.
  struct Key {
    std::uint64_t head = 0, tail = 0;
    std::size_t length = 0;
    bool operator==(const Key&) const = default;
  };
  struct Slot {
    Key key;  // written before cls is published
    std::atomic<Class> cls{nullptr};
  };
  struct Table {
    explicit Table(std::size_t capacity) : mask(capacity - 1), slots(new Slot[capacity]) {}
    std::size_t mask;
    std::unique_ptr<Slot[]> slots;
  };

  static Key keyOf(std::string_view name) noexcept;
  template <class MiddleMatches>
  Class probe(const Key& key, MiddleMatches middleMatches) const noexcept;
  [[gnu::noinline]] Class findLong(const Key& key, std::string_view name) const noexcept;
  static std::size_t hashOf(const Key& key) noexcept;
  static void place_nolock(Table& table, const Key& key, Class cls) noexcept;
  void grow_nolock();

  std::atomic<Table*> current_;
  std::size_t count_ = 0;                       // runtime lock
  std::vector<std::unique_ptr<Table>> tables_;  // runtime lock; every table made
};

}  // namespace objc::detail
