// NSNumber: a boolean, a 64-bit integer or a double.
#pragma once

#include <cstdint>
#include <variant>

#include "platform/foundation/classes.h"

class PLATFORM_EXPORT NSNumber final : public objc_object {
public:
  using Value = std::variant<bool, std::int64_t, double>;

  static objc::Ref<NSNumber> make(Value value);
  static Class classObject() noexcept { return &foundation::numberClass.cls; }

  const Value& value() const noexcept { return value_; }
  bool isBool() const noexcept { return std::holds_alternative<bool>(value_); }
  // Zero is false, anything else true. (std::visit cannot throw on value_: see number.cpp.)
  // NOLINTBEGIN(bugprone-exception-escape)
  bool boolValue() const noexcept;
  std::int64_t longLongValue() const noexcept;
  double doubleValue() const noexcept;
  bool isEqualToNumber(const NSNumber* other) const noexcept;
  // NOLINTEND(bugprone-exception-escape)

private:
  explicit NSNumber(Value value) : objc_object(classObject()), value_(value) {}
  Value value_;
};

PLATFORM_EXPORT const NSNumber* asNumber(id obj) noexcept;
