// Objects and strong references.
//
// Every runtime object derives from objc_object: a class pointer (isa) and an atomic
// reference count. An object is destroyed when its last reference goes; its
// associated objects are released after its own destructor has run. Objects with
// static storage (constant strings, static classes) start with a count so large that
// it never reaches zero: they are never freed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/runtime/export.h"

struct objc_class;
using Class = objc_class*;

namespace objc::detail {
struct Associations;
struct AssociationSlot;
}  // namespace objc::detail

struct PLATFORM_EXPORT objc_object {
  struct Static {};

  explicit objc_object(Class cls) noexcept : isa(cls), refs_(1) {}
  // For objects with static storage duration: usable in constant initialisation.
  constexpr objc_object(Class cls, Static) noexcept : isa(cls), refs_(kStaticRefs) {}
  objc_object(const objc_object&) = delete;
  objc_object& operator=(const objc_object&) = delete;
  virtual ~objc_object();

  void retain() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Inline, as it runs for every object result of every send; the last release goes to
  // dealloc.
  void release() const noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) dealloc();
  }
  std::intptr_t retainCount() const noexcept { return refs_.load(std::memory_order_relaxed); }
  // Whether the caller's reference is the only one. Acquires, so that what the holders
  // that let it go did to the object is seen before the caller changes it.
  bool soleReference() const noexcept { return refs_.load(std::memory_order_acquire) == 1; }

  Class isa;

private:
  friend struct objc::detail::AssociationSlot;
  static constexpr std::intptr_t kStaticRefs = INTPTR_MAX / 2;
  void dealloc() const noexcept;

  mutable std::atomic<std::intptr_t> refs_;
  // The object's entries in the association table, kept with the object so that a
  // look-up hashes nothing; null until its first association. The table's lock guards
  // them; deallocation reads the pointer alone to skip the table when it is null.
  std::atomic<objc::detail::Associations*> associations_{nullptr};
};

using id = objc_object*;

namespace objc {

// An intrusive strong reference. Null is the absent object.
template <class T = objc_object>
class Ref {
public:
  constexpr Ref() noexcept = default;
  constexpr Ref(std::nullptr_t) noexcept {}
  // Takes a new reference to a borrowed pointer.
  explicit Ref(T* p) noexcept : p_(p) {
    if (p_) p_->retain();
  }
  Ref(const Ref& o) noexcept : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Ref(const Ref<U>& o) noexcept requires std::is_convertible_v<U*, T*> : Ref(o.get()) {}
  template <class U>
  Ref(Ref<U>&& o) noexcept requires std::is_convertible_v<U*, T*> : p_(o.leak()) {}
  ~Ref() {
    if (p_) p_->release();
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  // Wraps a pointer whose reference the caller already owns (a fresh object).
  static Ref adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Gives up ownership without releasing.
  T* leak() noexcept { return std::exchange(p_, nullptr); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  operator T*() const noexcept { return p_; }

private:
  T* p_ = nullptr;
};

// Creates a T (a class derived from objc_object) owned by the returned reference.
template <class T, class... A>
Ref<T> make(A&&... args) {
  return Ref<T>::adopt(new T(std::forward<A>(args)...));
}

}  // namespace objc
