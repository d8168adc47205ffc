// Message dispatch: objc::send(receiver, selector, args...).
//
// The method is looked up at the time of the call: the receiver's class, then each
// superclass, through a per-class cache that adding a method clears. A send to null
// does nothing and yields a zero value (null, false, 0, 0.0, a zeroed struct). A
// selector that the receiver does not answer, or a method whose encoding disagrees with
// the C++ signature of the send, raises NSInvalidArgumentException naming class and
// selector: never a silent fall-through.
//
// Locking: none on the cached path; a cache miss takes the runtime lock.
#pragma once

#include <cstdint>

#include "platform/runtime/class.h"
#include "platform/runtime/encoding.h"

namespace objc::detail {

struct MethodCache {
  struct Entry {
    SEL sel;
    const objc_method* method;
  };
  std::size_t mask;  // capacity - 1; capacity is a power of two
  Entry* entries;    // immutable once published
};

// A send's slow path: looks the method up and fills the cache. Raises for a selector the
// receiver does not answer or a method whose encoding is not `sent`.
PLATFORM_EXPORT IMP resolveUncached(id receiver, SEL sel, const char* sent);

// The fast path: the implementation from the class's cache, or null on a miss or when
// the cached method's encoding is not `sent` (the slow path then raises).
inline IMP cachedImp(Class cls, SEL sel, const char* sent) {
  const MethodCache* cache = cls->cache.load(std::memory_order_acquire);
  if (!cache) return nullptr;
  std::size_t i = (reinterpret_cast<std::uintptr_t>(sel) >> 4) & cache->mask;
  for (;;) {
    const MethodCache::Entry& e = cache->entries[i];
    if (e.sel == sel)
      return e.method->types == sent ? e.method->imp.load(std::memory_order_acquire) : nullptr;
    if (!e.sel) return nullptr;
    i = (i + 1) & cache->mask;
  }
}

template <class T>
abi_t<T> toAbi(const T& value) {
  if constexpr (std::is_pointer_v<abi_t<T>>)
    return static_cast<abi_t<T>>(value);
  else
    return value;
}

}  // namespace objc::detail

namespace objc {

// Sends `sel` to `receiver`. R is the result type: void, bool, std::int64_t, double,
// Ref<> for an object, or a struct type with an Encoding.
template <class R = void, class... A>
R send(id receiver, SEL sel, const A&... args) {
  if (!receiver) return R();
  const char* sent = methodTypes<R, A...>();
  IMP imp = detail::cachedImp(receiver->isa, sel, sent);
  if (!imp) [[unlikely]]
    imp = detail::resolveUncached(receiver, sel, sent);
  using Fn = abi_result_t<R> (*)(id, SEL, abi_t<A>...);
  return reinterpret_cast<Fn>(imp)(receiver, sel, detail::toAbi(args)...);
}

// As send, for an object result.
template <class... A>
Id sendId(id receiver, SEL sel, const A&... args) {
  return send<Id>(receiver, sel, args...);
}

// Adds `fn` as the method `sel` of `cls` with the encoding of its C++ signature.
template <class R, class... A>
bool addMethod(Class cls, SEL sel, R (*fn)(id, SEL, A...)) {
  return class_addMethod(cls, sel, reinterpret_cast<IMP>(fn), methodTypes<R, A...>());
}
// Adds `fn` as a class method.
template <class R, class... A>
bool addClassMethod(Class cls, SEL sel, R (*fn)(id, SEL, A...)) {
  return addMethod(object_getClass(cls), sel, fn);
}

}  // namespace objc
