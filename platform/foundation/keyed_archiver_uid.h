// The keyed archiver's object reference (the private __NSCFKeyedArchiverUID): what
// Foundation's readers make of a UID in a property list. Nothing but the archiver
// interprets it; here it only keeps its number.
#pragma once

#include <cstdint>

#include "platform/foundation/classes.h"

class PLATFORM_EXPORT NSKeyedArchiverUID final : public objc_object {
public:
  static objc::Ref<NSKeyedArchiverUID> make(std::uint64_t value);
  static Class classObject() noexcept { return &foundation::keyedArchiverUIDClass.cls; }

  std::uint64_t value() const noexcept { return value_; }

private:
  explicit NSKeyedArchiverUID(std::uint64_t value) : objc_object(classObject()), value_(value) {}
  std::uint64_t value_;
};

PLATFORM_EXPORT const NSKeyedArchiverUID* asKeyedArchiverUID(id obj) noexcept;
