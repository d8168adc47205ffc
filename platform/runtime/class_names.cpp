#include "platform/runtime/class_names.h"

#include <cstdint>
#include <cstring>

namespace objc::detail {

namespace {

constexpr std::size_t kInitialCapacity = 64;

}  // namespace

// A fixed cost whatever the name, where a hash of every byte took about 100 instructions
// of a lookup's 157 (the host's locator looks a class up by name on every artwork
// request). Names that share a key share a probe sequence, which the comparison of the
// rest of the name settles.
ClassNames::Key ClassNames::keyOf(std::string_view name) noexcept {
  Key key;
  key.length = name.size();
  if (key.length >= 8) {
    std::memcpy(&key.head, name.data(), 8);
    if (key.length > 8) std::memcpy(&key.tail, name.data() + key.length - 8, 8);
  } else {
    // Byte by byte: a memcpy of a length not known here is a call.
    for (std::size_t i = 0; i < key.length; ++i)
      key.head |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  }
  return key;
}

std::size_t ClassNames::hashOf(const Key& key) noexcept {
  std::uint64_t mixed = (key.head * 0x9e3779b97f4a7c15U) ^ (key.tail * 0xc2b2ae3d27d4eb4fU) ^ key.length;
  return static_cast<std::size_t>(mixed ^ (mixed >> 29));
}

ClassNames::ClassNames() {
  tables_.push_back(std::make_unique<Table>(kInitialCapacity));
  current_.store(tables_.back().get(), std::memory_order_release);
}

// The class in the slot whose key is `key` and whose name's middle `middleMatches`.
template <class MiddleMatches>
Class ClassNames::probe(const Key& key, MiddleMatches middleMatches) const noexcept {
  const Table* table = current_.load(std::memory_order_acquire);
  for (std::size_t i = hashOf(key) & table->mask;; i = (i + 1) & table->mask) {
    const Slot& slot = table->slots[i];
    Class cls = slot.cls.load(std::memory_order_acquire);
    if (!cls) return nullptr;
    if (slot.key == key && middleMatches(cls)) return cls;
  }
}

Class ClassNames::find(std::string_view name) const noexcept {
  const Key key = keyOf(name);
  // The key is the whole of a name of up to 16 bytes.
  return key.length <= 16 ? probe(key, [](Class) { return true; }) : findLong(key, name);
}

// Apart, so that the lookup of a name of up to 16 bytes calls nothing.
Class ClassNames::findLong(const Key& key, std::string_view name) const noexcept {
  return probe(key,
               [&](Class cls) { return std::memcmp(cls->name + 8, name.data() + 8, key.length - 16) == 0; });
}

// Enters `cls` in a free slot. Locking: runtime lock held; `table` has a free slot.
void ClassNames::place_nolock(Table& table, const Key& key, Class cls) noexcept {
  std::size_t i = hashOf(key) & table.mask;
  while (table.slots[i].cls.load(std::memory_order_relaxed)) i = (i + 1) & table.mask;
  table.slots[i].key = key;
  table.slots[i].cls.store(cls, std::memory_order_release);
}

// At most half full, so that a probe meets a free slot soon.
void ClassNames::grow_nolock() {
  const Table* old = current_.load(std::memory_order_relaxed);
  auto bigger = std::make_unique<Table>((old->mask + 1) * 2);
  for (std::size_t i = 0; i <= old->mask; ++i)
    if (Class cls = old->slots[i].cls.load(std::memory_order_relaxed))
      place_nolock(*bigger, old->slots[i].key, cls);
  current_.store(bigger.get(), std::memory_order_release);
  tables_.push_back(std::move(bigger));
}

void ClassNames::insert_nolock(Class cls) {
  if (find(cls->name)) return;
  if ((count_ + 1) * 2 > current_.load(std::memory_order_relaxed)->mask + 1) grow_nolock();
  place_nolock(*current_.load(std::memory_order_relaxed), keyOf(cls->name), cls);
  ++count_;
}

}  // namespace objc::detail
