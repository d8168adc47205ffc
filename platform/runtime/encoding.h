// Type encodings: the runtime's spelling of a method's C++ signature.
//
//   v void   @ object   : selector   B bool   q 64-bit integer   d double
//   @? block  {CGSize=dd} a struct of two doubles (see platform/uikit/geometry.h)
//
// Each C++ type that may cross a dispatch has an Encoding: its spelling and the type it
// takes at the call (objects pass as `id`, blocks as `objc_block*`; an object result
// comes back as an owning objc::Ref<>). Other headers specialise Encoding for their own
// value types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/runtime/object.h"
#include "platform/runtime/selector.h"

struct objc_block;

namespace objc {

namespace detail {
// The one copy of this encoding string in the process; thread-safe.
PLATFORM_EXPORT const char* internTypes(std::string_view types);
}  // namespace detail

template <class T, class Enable = void>
struct Encoding;  // no encoding: the type cannot cross a dispatch

template <>
struct Encoding<void> {
  static constexpr std::string_view text = "v";
  using Abi = void;
};
template <>
struct Encoding<bool> {
  static constexpr std::string_view text = "B";
  using Abi = bool;
};
template <>
struct Encoding<std::int64_t> {
  static constexpr std::string_view text = "q";
  using Abi = std::int64_t;
};
template <>
struct Encoding<long long> {
  static constexpr std::string_view text = "q";
  using Abi = std::int64_t;
};
template <>
struct Encoding<double> {
  static constexpr std::string_view text = "d";
  using Abi = double;
};
template <>
struct Encoding<SEL> {
  static constexpr std::string_view text = ":";
  using Abi = SEL;
};
template <>
struct Encoding<std::nullptr_t> {
  static constexpr std::string_view text = "@";
  using Abi = id;
};

template <class T>
inline constexpr bool isBlock = std::is_base_of_v<objc_block, T>;

// Any object pointer (blocks are objects of their own encoding).
template <class T>
struct Encoding<T*, std::enable_if_t<std::is_base_of_v<objc_object, T>>> {
  static constexpr std::string_view text = isBlock<T> ? "@?" : "@";
  using Abi = std::conditional_t<isBlock<T>, objc_block*, id>;
};
template <class T>
struct Encoding<Ref<T>> {
  static constexpr std::string_view text = isBlock<T> ? "@?" : "@";
  using Abi = std::conditional_t<isBlock<T>, objc_block*, id>;
};

template <class T>
using abi_t = typename Encoding<std::remove_cvref_t<T>>::Abi;

// What a method returning T gives back: objects come back owned.
template <class T>
using abi_result_t = std::conditional_t<std::is_same_v<abi_t<T>, id>, Ref<>, abi_t<T>>;

template <class T>
std::string encodingOf() {
  return std::string(Encoding<std::remove_cvref_t<T>>::text);
}

namespace detail {
template <class R, class... A>
[[gnu::noinline, gnu::cold]] const char* computeMethodTypes() {
  return internTypes(encodingOf<R>() + "@:" + (std::string() + ... + encodingOf<A>()));
}
}  // namespace detail

// The encoding of a method returning R and taking A... after self and _cmd, built once.
// A send's cached path reads message.h's knownMethodTypes instead, which needs no check.
template <class R, class... A>
const char* methodTypes() {
  static const char* const types = detail::computeMethodTypes<R, A...>();
  return types;
}

}  // namespace objc
