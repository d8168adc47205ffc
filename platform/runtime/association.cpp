#include "platform/runtime/association.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/runtime/association_table.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/spin_lock.h"

namespace {

using objc::detail::Associations;
using objc::detail::AssociationSlot;

// The one lock of the process's association table. Each object's entries hang off the
// object itself (see object.h), so the table is the lock and those lists. Held only to
// find, store or take entries, and to retain what a read hands back: never across a
// release or a callback.
constinit objc::detail::SpinLock tableLock;

Associations::Entry* find_nolock(Associations* list, const void* key) {
  if (!list) return nullptr;
  auto it = std::find_if(list->entries.begin(), list->entries.end(),
                         [key](const Associations::Entry& e) { return e.key == key; });
  return it == list->entries.end() ? nullptr : &*it;
}

// Stores `value` (already retained) under `key`, or removes the entry for null; the value
// it replaces, for the caller to release. An emptied list stays until the object goes,
// so that an object whose association comes and goes allocates once.
// Locking: the table's lock held.
id store_nolock(id object, const void* key, id value) {
  std::atomic<Associations*>& slot = AssociationSlot::of(object);
  Associations* list = slot.load(std::memory_order_relaxed);
  if (Associations::Entry* entry = find_nolock(list, key)) {
    id old = entry->value;
    if (value)
      entry->value = value;
    else
      list->entries.erase(list->entries.begin() + (entry - list->entries.data()));
    return old;
  }
  if (!value) return nullptr;
  if (!list) {
    list = new Associations;
    slot.store(list, std::memory_order_relaxed);
  }
  list->entries.push_back({key, value});
  return nullptr;
}

}  // namespace

void objc_setAssociatedObject(id object, const void* key, id value, objc_AssociationPolicy) {
  if (!object) {
    if (value) objc::fatal("objc_setAssociatedObject: association set on nil");
    return;
  }
  if (value) value->retain();
  id old = nullptr;
  {
    std::lock_guard guard(tableLock);
    old = store_nolock(object, key, value);
  }
  if (old) old->release();
}

objc::Ref<> objc_getAssociatedObject(id object, const void* key) {
  if (!object) return nullptr;
  std::lock_guard guard(tableLock);
  Associations::Entry* entry = find_nolock(AssociationSlot::of(object).load(std::memory_order_relaxed), key);
  return entry ? objc::Ref<>(entry->value) : nullptr;
}

namespace objc::detail {

std::vector<id> takeAssociations(const objc_object* object) noexcept {
  std::vector<id> taken;
  Associations* list = nullptr;
  {
    std::lock_guard guard(tableLock);
    list = AssociationSlot::of(object).exchange(nullptr, std::memory_order_relaxed);
  }
  if (!list) return taken;
  taken.reserve(list->entries.size());
  for (const Associations::Entry& entry : list->entries) taken.push_back(entry.value);
  delete list;
  return taken;
}

}  // namespace objc::detail
