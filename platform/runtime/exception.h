// Platform exceptions and fatal errors.
//
// On the device a misused Foundation or runtime call raises an Objective-C exception
// (NSInvalidArgumentException, NSRangeException); here it throws objc::Exception with
// the same name. What crashes a device outright (a store on nil, RocketBootstrap on
// nil) is objc::fatal: one line on standard error, then abort.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/runtime/export.h"

namespace objc {

class PLATFORM_EXPORT Exception : public std::runtime_error {
public:
  Exception(std::string name, const std::string& reason);
  const std::string& name() const noexcept { return name_; }

private:
  std::string name_;
};

inline constexpr const char* kInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* kRangeException = "NSRangeException";

[[noreturn]] PLATFORM_EXPORT void raise(const char* name, const std::string& reason);
[[noreturn]] PLATFORM_EXPORT void fatal(const std::string& what) noexcept;

}  // namespace objc
