#include "platform/runtime/object.h"

#include "platform/runtime/association_table.h"

objc_object::~objc_object() = default;

void objc_object::dealloc() const noexcept {
  std::vector<id> associations;
  if (associations_.load(std::memory_order_relaxed)) associations = objc::detail::takeAssociations(this);
  delete this;
  // After the object's own destruction, as the platform releases associations last.
  for (id value : associations) value->release();
}
