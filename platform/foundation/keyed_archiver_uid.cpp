/*
 * Wraps an archiver reference's 64-bit number in an object, and narrows an untyped object to that
 * class, or to null.
 */
#include "platform/foundation/keyed_archiver_uid.h"

objc::Ref<NSKeyedArchiverUID> NSKeyedArchiverUID::make(std::uint64_t value) {
  return objc::Ref<NSKeyedArchiverUID>::adopt(new NSKeyedArchiverUID(value));
}

const NSKeyedArchiverUID* asKeyedArchiverUID(id obj) noexcept {
  return objc::isKindOf(obj, NSKeyedArchiverUID::classObject()) ? static_cast<const NSKeyedArchiverUID*>(obj)
                                                                : nullptr;
}
