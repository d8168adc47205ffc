// NSString: immutable UTF-8 text; equality and hash by content.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/classes.h"

class PLATFORM_EXPORT NSString : public objc_object {
public:
  static objc::Ref<NSString> make(std::string_view text);
  static constexpr Class classObject() noexcept { return &foundation::stringClass.cls; }

  std::string_view view() const noexcept { return {data_, size_}; }
  std::string str() const { return std::string(view()); }
  bool isEqualToString(const NSString* other) const noexcept { return other && view() == other->view(); }
  std::size_t hash() const noexcept;
  // True when, after leading white space and an optional sign and zeros, the text starts
  // with Y, y, T, t or a digit 1 to 9.
  bool boolValue() const noexcept;

protected:
  constexpr NSString(std::string_view text, Static) noexcept
      : objc_object(classObject(), Static{}), data_(text.data()), size_(text.size()) {}
  explicit NSString(Class cls) noexcept : objc_object(cls) {}
  void setText(const char* data, std::size_t size) noexcept {
    data_ = data;
    size_ = size;
  }

private:
  const char* data_ = "";
  std::size_t size_ = 0;
};

// The string if `obj` is one, else null. Inline: the library asks it of the artwork URL
// on every artwork request.
inline const NSString* asString(id obj) noexcept {
  return objc::isKindOf(obj, NSString::classObject()) ? static_cast<const NSString*>(obj) : nullptr;
}
