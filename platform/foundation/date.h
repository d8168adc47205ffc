// NSDate: a point in time, as seconds since the reference date (2001-01-01 00:00 UTC).
//
// Foundation's readers make one of every date in a property list.
#pragma once

#include "platform/foundation/classes.h"

class PLATFORM_EXPORT NSDate final : public objc_object {
public:
  static objc::Ref<NSDate> make(double secondsSinceReferenceDate);
  static Class classObject() noexcept { return &foundation::dateClass.cls; }

  double timeIntervalSinceReferenceDate() const noexcept { return seconds_; }

private:
  explicit NSDate(double seconds) : objc_object(classObject()), seconds_(seconds) {}
  double seconds_;
};

PLATFORM_EXPORT const NSDate* asDate(id obj) noexcept;
