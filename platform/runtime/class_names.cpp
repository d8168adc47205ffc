#include "platform/runtime/class_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace objc::detail {

namespace {

constexpr std::size_t kInitialCapacity = 64;

// The length and the first and last eight bytes, mixed: a fixed cost whatever the name,
// where a hash of every byte took about 100 instructions of a lookup's 157 (the host's
// locator looks a class up by name on every artwork request). Names that share those
// bytes share a probe sequence, which the comparison of the whole name settles.
std::size_t hashOf(std::string_view name) noexcept {
  std::uint64_t head = 0, tail = 0;
  const std::size_t length = name.size();
  std::memcpy(&head, name.data(), std::min<std::size_t>(length, 8));
  if (length > 8) std::memcpy(&tail, name.data() + length - 8, 8);
  std::uint64_t mixed = (head * 0x9e3779b97f4a7c15U) ^ (tail * 0xc2b2ae3d27d4eb4fU) ^ length;
  return static_cast<std::size_t>(mixed ^ (mixed >> 29));
}

}  // namespace

ClassNames::ClassNames() {
  tables_.push_back(std::make_unique<Table>(kInitialCapacity));
  current_.store(tables_.back().get(), std::memory_order_release);
}

Class ClassNames::find(std::string_view name) const noexcept {
  const Table* table = current_.load(std::memory_order_acquire);
  std::size_t hash = hashOf(name);
  for (std::size_t i = hash & table->mask;; i = (i + 1) & table->mask) {
    const Slot& slot = table->slots[i];
    Class cls = slot.cls.load(std::memory_order_acquire);
    if (!cls) return nullptr;
    if (slot.hash == hash && std::string_view(cls->name, slot.length) == name) return cls;
  }
}

// Copies `entry` into a free slot. Locking: runtime lock held; `table` has a free slot.
void ClassNames::place_nolock(Table& table, const Slot& entry) noexcept {
  std::size_t i = entry.hash & table.mask;
  while (table.slots[i].cls.load(std::memory_order_relaxed)) i = (i + 1) & table.mask;
  table.slots[i].hash = entry.hash;
  table.slots[i].length = entry.length;
  table.slots[i].cls.store(entry.cls.load(std::memory_order_relaxed), std::memory_order_release);
}

// At most half full, so that a probe meets a free slot soon.
void ClassNames::grow_nolock() {
  const Table* old = current_.load(std::memory_order_relaxed);
  auto bigger = std::make_unique<Table>((old->mask + 1) * 2);
  for (std::size_t i = 0; i <= old->mask; ++i)
    if (old->slots[i].cls.load(std::memory_order_relaxed)) place_nolock(*bigger, old->slots[i]);
  current_.store(bigger.get(), std::memory_order_release);
  tables_.push_back(std::move(bigger));
}

void ClassNames::insert_nolock(Class cls) {
  if (find(cls->name)) return;
  if ((count_ + 1) * 2 > current_.load(std::memory_order_relaxed)->mask + 1) grow_nolock();
  std::string_view name = cls->name;
  Slot entry;
  entry.hash = hashOf(name);
  entry.length = name.size();
  entry.cls.store(cls, std::memory_order_relaxed);
  place_nolock(*current_.load(std::memory_order_relaxed), entry);
  ++count_;
}

}  // namespace objc::detail
