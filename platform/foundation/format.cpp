#include "platform/foundation/format.h"

#include <string>

#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace foundation {
namespace {

[[noreturn]] void badFormat(std::string_view pattern, const std::string& why) {
  objc::raise(objc::kInvalidArgumentException,
              "+[NSString stringWithFormat:]: " + why + " in \"" + std::string(pattern) + "\"");
}

// What %@ prints: the object's description, as the platform asks the object for it.
std::string describe(id object) {
  if (!object) return "(null)";
  objc::Id description = objc::sendId(object, sel_registerName("description"));
  const NSString* text = asString(description);
  return text ? text->str() : "(null)";
}

}  // namespace

// Raises NSInvalidArgumentException for a conversion other than %@ %s %%, an argument of
// the wrong kind, or too few arguments: on the device these read garbage and crash.
// Arguments left over are ignored, as the platform ignores them.
objc::Ref<NSString> format(std::string_view pattern, std::initializer_list<FormatArgument> args) {
  std::string out;
  const FormatArgument* next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (++i == pattern.size()) badFormat(pattern, "a lone % at the end");
    char conversion = pattern[i];
    if (conversion == '%') {
      out += '%';
      continue;
    }
    if (conversion != '@' && conversion != 's')
      badFormat(pattern, std::string("unsupported conversion %") + conversion);
    if (next == args.end()) badFormat(pattern, "more conversions than arguments");
    const FormatArgument& argument = *next++;
    if (conversion == '@') {
      const id* object = std::get_if<id>(&argument);
      if (!object) badFormat(pattern, "%@ given a C string");
      out += describe(*object);
    } else {
      const char* const* text = std::get_if<const char*>(&argument);
      if (!text) badFormat(pattern, "%s given an object");
      out += *text ? *text : "(null)";
    }
  }
  return NSString::make(out);
}

}  // namespace foundation
