// NSArray: an immutable ordered list of objects (none of them null).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/foundation/classes.h"

class PLATFORM_EXPORT NSArray final : public objc_object {
public:
  static objc::Ref<NSArray> make(std::vector<objc::Id> items);
  static Class classObject() noexcept { return &foundation::arrayClass.cls; }

  std::int64_t count() const noexcept { return static_cast<std::int64_t>(items_.size()); }
  // Raises NSRangeException when `index` is outside [0, count).
  objc::Id objectAtIndex(std::int64_t index) const;
  const std::vector<objc::Id>& items() const noexcept { return items_; }

private:
  explicit NSArray(std::vector<objc::Id> items);
  std::vector<objc::Id> items_;
};

// The array if `obj` is one, else null. Inline: the library asks it of the host's list of
// tracks on every queue change.
inline const NSArray* asArray(id obj) noexcept {
  return objc::isKindOf(obj, NSArray::classObject()) ? static_cast<const NSArray*>(obj) : nullptr;
}
