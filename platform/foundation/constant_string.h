// Compile-time constant strings.
//
//   constinit ConstantString kGreetingStorage{"hello"};
//   NSString* const kGreeting = kGreetingStorage.get();
//
// A ConstantString is complete in the program's data before any load-time code runs,
// is never freed, and is never destroyed, so it stays valid through static destruction.
#pragma once

#include <string_view>

#include "platform/foundation/string.h"

class NSConstantString final : public NSString {
public:
  constexpr explicit NSConstantString(std::string_view text) noexcept : NSString(text, Static{}) {}
};

class ConstantString {
public:
  constexpr explicit ConstantString(std::string_view text) noexcept : string_(text) {}
  // NOLINTNEXTLINE(modernize-use-equals-default): defaulted, it would be deleted (the union)
  ~ConstantString() {}
  ConstantString(const ConstantString&) = delete;
  ConstantString& operator=(const ConstantString&) = delete;

  constexpr NSString* get() noexcept { return &string_; }

private:
  union {
    NSConstantString string_;
  };
};
