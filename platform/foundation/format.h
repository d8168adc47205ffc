// String formatting: %@ takes an object (its text; "(null)" for null), %s a C string,
// %% a percent sign.
#pragma once

#include <initializer_list>
#include <string_view>
#include <variant>

#include "platform/foundation/string.h"

namespace foundation {

using FormatArgument = std::variant<id, const char*>;

PLATFORM_EXPORT objc::Ref<NSString> format(std::string_view pattern,
                                           std::initializer_list<FormatArgument> args);

}  // namespace foundation

// As the platform's [NSString stringWithFormat:...].
template <class... A>
objc::Ref<NSString> NSStringWithFormat(std::string_view pattern, const A&... args) {
  return foundation::format(pattern, {foundation::FormatArgument(args)...});
}
