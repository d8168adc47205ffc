// Message dispatch: objc::send(receiver, selector, args...).
//
// The method is looked up at the time of the call: the receiver's class, then each
// superclass, through a per-class cache that adding a method or replacing an
// implementation clears. A send to null does nothing and yields a zero value (null,
// false, 0, 0.0, a zeroed struct). A selector that the receiver does not answer, or a
// method whose encoding disagrees with the C++ signature of the send, raises
// NSInvalidArgumentException naming class and selector: never a silent fall-through.
//
// Locking: none on the cached path; a cache miss takes the runtime lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/runtime/class.h"
#include "platform/runtime/encoding.h"

namespace objc::detail {

// A class's method cache. What a send needs of a method is copied into its entry, and
// the entries' address and mask share one word of the class, so a send reaches its
// implementation in three loads (class, cache word, entry): each send of a chain waits
// for the previous one's result, so every dependent load on the way is paid in full.
// Replacing an implementation therefore flushes the caches that copied it.
struct MethodCache {
  // 32 bytes, a power of two, so that a probe finds its entry's byte offset from the
  // selector's address with one shift and one mask (see homeOffset).
  struct alignas(32) Entry {
    SEL sel;
    const char* types;  // the method's encoding, interned
    IMP imp;
  };
  static_assert(sizeof(Entry) == 32);

  // The word: the entries' address in the low 48 bits, above which user-space addresses
  // have nothing, and in the top 16 the mask of an entry's byte offset, (capacity - 1) *
  // sizeof(Entry), capacity a power of two. 0: no cache. Entries are immutable once
  // published.
  static constexpr int kMaskShift = 48;
  static constexpr std::uintptr_t kAddressBits = (std::uintptr_t{1} << kMaskShift) - 1;
  static constexpr std::size_t kMaxCapacity = (std::size_t{1} << (64 - kMaskShift)) / sizeof(Entry);

  static const Entry* entries(std::uintptr_t word) noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the word packs the address; see pack()
    return reinterpret_cast<const Entry*>(word & kAddressBits);
  }
  static std::size_t offsetMask(std::uintptr_t word) noexcept { return word >> kMaskShift; }
  // Of a word that is not 0.
  static std::size_t capacity(std::uintptr_t word) noexcept { return offsetMask(word) / sizeof(Entry) + 1; }
  // The index of the entry where a probe for `sel` starts: its address over 16, as
  // selectors lie at least 16 bytes apart.
  static std::size_t home(SEL sel, std::size_t capacity) noexcept {
    return (reinterpret_cast<std::uintptr_t>(sel) >> 4) & (capacity - 1);
  }
  // home() * sizeof(Entry), from the word's offset mask: the address over 16 times 32 is
  // twice the address but for bits below 32, which the mask clears.
  static std::size_t homeOffset(SEL sel, std::size_t offsetMask) noexcept {
    return (reinterpret_cast<std::uintptr_t>(sel) * (sizeof(Entry) / 16)) & offsetMask;
  }
  // The word for these entries; 0 (no cache) when they cannot be packed.
  static std::uintptr_t pack(const Entry* entries, std::size_t capacity) noexcept {
    auto address = reinterpret_cast<std::uintptr_t>(entries);
    if ((address & ~kAddressBits) != 0 || capacity > kMaxCapacity) return 0;
    return address | (static_cast<std::uintptr_t>((capacity - 1) * sizeof(Entry)) << kMaskShift);
  }
};

// A send's slow path: looks the method up and fills the cache. Raises for a selector the
// receiver does not answer or a method whose encoding is not `sent`.
PLATFORM_EXPORT IMP resolveUncached(id receiver, SEL sel, const char* sent);

// The fast path: the class's cache entry for `sel`, or null on a miss. The caller
// compares the entry's encoding itself, so that a hit goes straight to the call with no
// second test of what was found.
inline const MethodCache::Entry* cachedEntry(Class cls, SEL sel) {
  std::uintptr_t word = cls->cache.load(std::memory_order_acquire);
  if (!word) return nullptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(MethodCache::entries(word));
  std::size_t mask = MethodCache::offsetMask(word);
  for (std::size_t at = MethodCache::homeOffset(sel, mask);; at = (at + sizeof(MethodCache::Entry)) & mask) {
    const auto& e = *reinterpret_cast<const MethodCache::Entry*>(bytes + at);
    if (e.sel == sel) return &e;
    if (!e.sel) return nullptr;
  }
}

template <class T>
abi_t<T> toAbi(const T& value) {
  if constexpr (std::is_pointer_v<abi_t<T>>)
    return static_cast<abi_t<T>>(value);
  else
    return value;
}

// methodTypes<R, A...>() once a send of that signature has asked for it, null before. A
// constant-initialised atomic, not a function's static, so the cached path reads it
// without a guard check, and with no call on that path the send needs no saved
// registers. Null matches no cache entry (every entry has its encoding), so a send
// before it is known takes the slow path, which fills it.
template <class R, class... A>
constinit inline std::atomic<const char*> knownMethodTypes{nullptr};

// The slow path of send: the method from resolveUncached, then the call. Out of line, so
// that the cached path stays a leaf.
template <class R, class... A>
[[gnu::noinline]] R sendUncached(id receiver, SEL sel, const A&... args) {
  const char* sent = methodTypes<R, A...>();
  knownMethodTypes<R, A...>.store(sent, std::memory_order_relaxed);
  IMP imp = resolveUncached(receiver, sel, sent);
  using Fn = abi_result_t<R> (*)(id, SEL, abi_t<A>...);
  return reinterpret_cast<Fn>(imp)(receiver, sel, toAbi(args)...);
}

}  // namespace objc::detail

namespace objc {

// Sends `sel` to `receiver`. R is the result type: void, bool, std::int64_t, double,
// Ref<> for an object, or a struct type with an Encoding.
template <class R = void, class... A>
R send(id receiver, SEL sel, const A&... args) {
  if (!receiver) return R();
  const detail::MethodCache::Entry* e = detail::cachedEntry(receiver->isa, sel);
  // A miss, or a method of another encoding (the slow path then raises).
  if (!e || e->types != detail::knownMethodTypes<R, A...>.load(std::memory_order_relaxed)) [[unlikely]]
    return detail::sendUncached<R>(receiver, sel, args...);
  using Fn = abi_result_t<R> (*)(id, SEL, abi_t<A>...);
  return reinterpret_cast<Fn>(e->imp)(receiver, sel, detail::toAbi(args)...);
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
