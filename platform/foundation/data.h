// NSData: an immutable byte buffer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/foundation/classes.h"

class PLATFORM_EXPORT NSData final : public objc_object {
public:
  // Takes the vector by value, so a caller that moves its buffer in hands it over without copying
  // the bytes.
  static objc::Ref<NSData> make(std::vector<std::uint8_t> bytes);
  static Class classObject() noexcept { return &foundation::dataClass.cls; }

  // The span points into this object's own vector, so it must not outlive the object.
  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  std::size_t length() const noexcept { return bytes_.size(); }
  bool isEqualToData(const NSData* other) const noexcept { return other && bytes_ == other->bytes_; }

private:
  explicit NSData(std::vector<std::uint8_t> bytes) : objc_object(classObject()), bytes_(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes_;
};

PLATFORM_EXPORT const NSData* asData(id obj) noexcept;
