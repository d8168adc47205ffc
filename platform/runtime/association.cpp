#include "platform/runtime/association.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/runtime/association_table.h"
#include "platform/runtime/exception.h"

namespace {

using Values = std::unordered_map<const void*, id>;  // each value holds one reference

struct AssociationTable {
  std::mutex lock;
  std::unordered_map<const objc_object*, Values> byObject;
};

AssociationTable& table() {
  static AssociationTable* t = new AssociationTable;
  return *t;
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
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto& values = t.byObject[object];
    auto it = values.find(key);
    if (it != values.end()) {
      old = it->second;
      if (value)
        it->second = value;
      else
        values.erase(it);
    } else if (value) {
      values.emplace(key, value);
    }
    if (values.empty()) t.byObject.erase(object);
  }
  if (value) object->markAssociated();
  if (old) old->release();
}

objc::Ref<> objc_getAssociatedObject(id object, const void* key) {
  if (!object) return nullptr;
  auto& t = table();
  std::lock_guard guard(t.lock);
  auto found = t.byObject.find(object);
  if (found == t.byObject.end()) return nullptr;
  auto it = found->second.find(key);
  return it == found->second.end() ? nullptr : objc::Ref<>(it->second);
}

namespace objc::detail {

std::vector<id> takeAssociations(const objc_object* object) noexcept {
  std::vector<id> taken;
  auto& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.byObject.find(object);
  if (it == t.byObject.end()) return taken;
  taken.reserve(it->second.size());
  for (auto& [key, value] : it->second) taken.push_back(value);
  t.byObject.erase(it);
  return taken;
}

}  // namespace objc::detail
