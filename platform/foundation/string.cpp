#include "platform/foundation/string.h"

#include <functional>

namespace {

// Owns the text of a string made at run time.
class HeapString final : public NSString {
public:
  explicit HeapString(std::string_view text) : NSString(classObject()), storage_(text) {
    setText(storage_.data(), storage_.size());
  }

private:
  std::string storage_;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

objc::Ref<NSString> NSString::make(std::string_view text) {
  return objc::Ref<NSString>::adopt(new HeapString(text));
}

std::size_t NSString::hash() const noexcept { return std::hash<std::string_view>{}(view()); }

bool NSString::boolValue() const noexcept {
  std::string_view s = view();
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i == s.size()) return false;
  char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}
