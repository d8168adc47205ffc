/*
 * Wraps a count of seconds in a date object and narrows an untyped object to NSDate.
 */
#include "platform/foundation/date.h"

objc::Ref<NSDate> NSDate::make(double secondsSinceReferenceDate) {
  return objc::Ref<NSDate>::adopt(new NSDate(secondsSinceReferenceDate));
}

const NSDate* asDate(id obj) noexcept {
  return objc::isKindOf(obj, NSDate::classObject()) ? static_cast<const NSDate*>(obj) : nullptr;
}
