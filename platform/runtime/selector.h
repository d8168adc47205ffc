// Selectors: method names interned once per process and compared by identity.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/runtime/export.h"

struct objc_selector {
  std::string name;
};
using SEL = const objc_selector*;

// The one selector of this name in the process; thread-safe. It takes the selector
// table's lock: code that sends the same selector again and again names it with
// "name"_sel (below) instead.
PLATFORM_EXPORT SEL sel_registerName(std::string_view name);
PLATFORM_EXPORT const char* sel_getName(SEL sel) noexcept;

namespace objc {

// A selector's name as a template argument.
template <std::size_t N>
struct SelectorName {
  constexpr SelectorName(const char (&text)[N]) noexcept { std::copy_n(text, N, chars); }
  constexpr std::string_view view() const noexcept { return {chars, N - 1}; }
  char chars[N];
};

namespace detail {

// The selector of "name"_sel once a use has registered it, null before. A constant-
// initialised atomic rather than a function's static, so a use is one load and a test
// for null, with no guard variable to check first: the library names a selector this way
// in every send on the host's thread.
template <SelectorName Name>
constinit inline std::atomic<SEL> literalSelector{nullptr};

template <SelectorName Name>
[[gnu::noinline, gnu::cold]] SEL registerLiteral() {
  SEL selector = sel_registerName(Name.view());
  literalSelector<Name>.store(selector, std::memory_order_release);  // racing stores agree
  return selector;
}

}  // namespace detail

namespace literals {

// "hasNext"_sel: the selector of a name written in the code, as @selector(hasNext) is a
// selector reference that the platform fixes up once per image. Registered on first use
// (thread-safe); every later use reads it without a lock.
template <SelectorName Name>
SEL operator""_sel() {
  SEL selector = detail::literalSelector<Name>.load(std::memory_order_acquire);
  return selector ? selector : detail::registerLiteral<Name>();
}

}  // namespace literals
}  // namespace objc
