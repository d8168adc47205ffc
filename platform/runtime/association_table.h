// Private to the runtime: the process's association table.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/runtime/object.h"

namespace objc::detail {

// An object's associated objects: few, so a short list searched in order. Each value
// holds one reference. An entry stays where it is until it is removed: a non-atomic
// read finds it under the lock and reads its value after dropping it.
struct Associations {
  struct Entry {
    const void* key;
    id value;
    bool atomic;  // set with OBJC_ASSOCIATION_RETAIN
  };
  std::vector<std::unique_ptr<Entry>> entries;
};

// The association table's way into an object's slot.
struct AssociationSlot {
  static std::atomic<Associations*>& of(const objc_object* object) noexcept {
    return const_cast<objc_object*>(object)->associations_;
  }
};

// Removes every association of an object that is being deallocated and hands over the
// references they held. Taken before the object's memory goes, so a new object at the
// same address cannot lose its own.
std::vector<id> takeAssociations(const objc_object* object) noexcept;

}  // namespace objc::detail
