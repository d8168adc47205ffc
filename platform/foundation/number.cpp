#include "platform/foundation/number.h"

objc::Ref<NSNumber> NSNumber::make(Value value) { return objc::Ref<NSNumber>::adopt(new NSNumber(value)); }

// std::visit throws only for a variant left valueless by an exception, which a variant of
// arithmetic types never is.
// NOLINTBEGIN(bugprone-exception-escape)
bool NSNumber::boolValue() const noexcept {
  return std::visit([](auto v) { return v != 0; }, value_);
}

std::int64_t NSNumber::longLongValue() const noexcept {
  return std::visit([](auto v) { return static_cast<std::int64_t>(v); }, value_);
}

double NSNumber::doubleValue() const noexcept {
  return std::visit([](auto v) { return static_cast<double>(v); }, value_);
}

bool NSNumber::isEqualToNumber(const NSNumber* other) const noexcept {
  if (!other) return false;
  if (std::holds_alternative<double>(value_) || std::holds_alternative<double>(other->value_))
    return doubleValue() == other->doubleValue();
  return longLongValue() == other->longLongValue();
}
// NOLINTEND(bugprone-exception-escape)

const NSNumber* asNumber(id obj) noexcept {
  return objc::isKindOf(obj, NSNumber::classObject()) ? static_cast<const NSNumber*>(obj) : nullptr;
}
