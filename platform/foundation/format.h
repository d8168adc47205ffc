// String formatting: %@ takes an object and prints its `description` ("(null)" for
// null): a string's own text, a number's value, a URL's absoluteString, and for other
// objects "<ClassName: address>" unless their class answers description itself. %s takes
// a C string ("(null)" for null), %% is a percent sign. Another conversion, too few
// arguments, or one of the wrong kind raise NSInvalidArgumentException.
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
