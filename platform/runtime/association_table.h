// Private to the runtime: the process's association table.
#pragma once

#include <vector>

#include "platform/runtime/object.h"

namespace objc::detail {

// Removes every association of an object that is being deallocated and hands over the
// references they held. Taken before the object's memory goes, so a new object at the
// same address cannot lose its own.
std::vector<id> takeAssociations(const objc_object* object) noexcept;

}  // namespace objc::detail
