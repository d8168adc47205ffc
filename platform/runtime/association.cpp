#include "platform/runtime/association.h"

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

// A plain walk: a list holds one entry or a few, where std::find_if's unrolled loop costs
// more in setting up than it saves (a read and a write of lastSentTrack on every queue
// change search it).
Associations::Entry* find_nolock(Associations* list, const void* key) {
  if (!list) return nullptr;
  for (const std::unique_ptr<Associations::Entry>& entry : list->entries)
    if (entry->key == key) return entry.get();
  return nullptr;
}

// Stores `value` (already retained) under `key`, or removes the entry for null; the value
// it replaces, for the caller to release. An emptied list stays until the object goes,
// so that an object whose association comes and goes allocates once.
// Locking: the table's lock held.
id store_nolock(id object, const void* key, id value, bool atomic) {
  std::atomic<Associations*>& slot = AssociationSlot::of(object);
  Associations* list = slot.load(std::memory_order_relaxed);
  if (Associations::Entry* entry = find_nolock(list, key)) {
    id old = entry->value;
    if (value) {
      entry->value = value;
      entry->atomic = atomic;
    } else {
      std::erase_if(list->entries,
                    [entry](const std::unique_ptr<Associations::Entry>& e) { return e.get() == entry; });
    }
    return old;
  }
  if (!value) return nullptr;
  if (!list) {
    list = new Associations;
    slot.store(list, std::memory_order_relaxed);
  }
  list->entries.push_back(std::make_unique<Associations::Entry>(Associations::Entry{key, value, atomic}));
  return nullptr;
}

}  // namespace

void objc_setAssociatedObject(id object, const void* key, id value, objc_AssociationPolicy policy) {
  if (!object) {
    if (value) objc::fatal("objc_setAssociatedObject: association set on nil");
    return;
  }
  if (value) value->retain();
  id old = nullptr;
  {
    std::lock_guard guard(tableLock);
    old = store_nolock(object, key, value, policy == OBJC_ASSOCIATION_RETAIN);
  }
  if (old) old->release();
}

// As the platform's runtime does: a value set with the atomic policy is retained under
// the lock; one set non-atomically is read after it, unretained, so a write racing the
// read may free it first (the caller's retain comes too late). That read is a plain,
// unlocked one, which ThreadSanitizer reports when a write of the same association races it.
objc::Ref<> objc_getAssociatedObject(id object, const void* key) {
  if (!object) return nullptr;
  Associations::Entry* entry = nullptr;
  {
    std::lock_guard guard(tableLock);
    entry = find_nolock(AssociationSlot::of(object).load(std::memory_order_relaxed), key);
    if (!entry) return nullptr;
    if (entry->atomic) return objc::Ref<>(entry->value);
  }
  return objc::Ref<>(entry->value);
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
  for (const auto& entry : list->entries) taken.push_back(entry->value);
  delete list;
  return taken;
}

}  // namespace objc::detail
