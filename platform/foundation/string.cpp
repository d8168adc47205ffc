#include "platform/foundation/string.h"

#include <functional>
#include <new>

namespace {

// A string made at run time, its text in the same allocation, just after it: one
// allocation a string, and the text in the cache line beside the object's.
class HeapString final : public NSString {
public:
  static HeapString* make(std::string_view text) {
    void* raw = ::operator new(sizeof(HeapString) + text.size() + 1);
    return new (raw) HeapString(text);
  }
  // Unsized: the allocation is larger than the class.
  static void operator delete(void* p) noexcept { ::operator delete(p); }

private:
  explicit HeapString(std::string_view text) noexcept : NSString(classObject()) {
    char* storage = reinterpret_cast<char*>(this + 1);
    text.copy(storage, text.size());
    storage[text.size()] = '\0';
    setText(storage, text.size());
  }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

objc::Ref<NSString> NSString::make(std::string_view text) {
  return objc::Ref<NSString>::adopt(HeapString::make(text));
}

std::size_t NSString::hash() const noexcept { return std::hash<std::string_view>{}(view()); }

bool NSString::boolValue() const noexcept {
  std::string_view s = view();
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  // At most one sign is skipped: "-01" is true, while "+-1" stops at '-' and is false.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i == s.size()) return false;
  char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}
