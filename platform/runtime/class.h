// Classes, methods and the process-wide class registry.
//
// A class is itself an object whose isa is its metaclass, so class methods (`new`,
// `centerNamed:`) are found by the same dispatch as instance methods. Classes are never
// freed. The registry, the method tables and the caches are guarded by one runtime lock;
// dispatch reads a class's cache without it (see message.h), and objc_getClass the
// registry's names.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <typeinfo>

#include "platform/runtime/object.h"
#include "platform/runtime/selector.h"

using IMP = void (*)();

struct objc_method {
  SEL sel;
  std::atomic<IMP> imp;
  const char* types;  // interned: equal encodings share one pointer
};
using Method = objc_method*;

namespace objc::detail {
struct MethodTable;
}  // namespace objc::detail

struct PLATFORM_EXPORT objc_class : objc_object {
  // Makes a new instance of the given class; classes backed by C++ state set one.
  using Factory = id (*)(Class cls);

  // For classes with static storage: `meta` is the metaclass (or, for a metaclass, the
  // root metaclass), so a class pair can be laid out in constant initialisation.
  constexpr objc_class(Class meta, const char* className, Class super, Factory make, bool metaclass) noexcept
      : objc_object(meta, Static{}), name(className), superclass(super), factory(make), isMeta(metaclass) {}

  const char* name;
  Class superclass;
  Factory factory;  // null: inherited from the superclass
  bool isMeta;
  std::atomic<std::uintptr_t> cache{0};          // objc::detail::MethodCache's word (message.h)
  objc::detail::MethodTable* methods = nullptr;  // runtime lock
};

// The registered class of that name, or null. Never aborts. Locking: none.
PLATFORM_EXPORT Class objc_getClass(std::string_view name) noexcept;
// The class of an object; for a class object, its metaclass. Null for null.
PLATFORM_EXPORT Class object_getClass(id obj) noexcept;
PLATFORM_EXPORT const char* class_getName(Class cls) noexcept;
PLATFORM_EXPORT Class class_getSuperclass(Class cls) noexcept;

// Defines a new class pair below `super` (null for a new root); register it before use.
// Null when the name is taken. `factory` null: instances are made as the superclass's.
PLATFORM_EXPORT Class objc_allocateClassPair(Class super, const char* name,
                                             objc_class::Factory factory = nullptr);
PLATFORM_EXPORT void objc_registerClassPair(Class cls);
// Enters a class pair with static storage into the registry (its defining library does
// this once, at load).
PLATFORM_EXPORT void objc_registerStaticClassPair(Class cls);

// Adds a method to the class itself. False, and nothing changes, when the class already
// has one under that selector or `cls` is null; true otherwise, also when only a
// superclass implements it (the new method overrides). `types` is kept as given.
PLATFORM_EXPORT bool class_addMethod(Class cls, SEL sel, IMP imp, const char* types);
// When the class itself has the method: swaps in `imp` and returns the old
// implementation. Otherwise adds the method and returns null (never the superclass's).
PLATFORM_EXPORT IMP class_replaceMethod(Class cls, SEL sel, IMP imp, const char* types);
// The method that dispatch would find: the class's own, else the nearest superclass's.
PLATFORM_EXPORT Method class_getInstanceMethod(Class cls, SEL sel);
PLATFORM_EXPORT Method class_getClassMethod(Class cls, SEL sel);
PLATFORM_EXPORT bool class_respondsToSelector(Class cls, SEL sel);
PLATFORM_EXPORT IMP method_getImplementation(Method m) noexcept;
PLATFORM_EXPORT const char* method_getTypeEncoding(Method m) noexcept;
// True when `cls` is `ancestor` or inherits from it.
PLATFORM_EXPORT bool class_isSubclassOf(Class cls, Class ancestor) noexcept;

// A new instance of `cls`, made by the nearest factory; a plain object when none.
PLATFORM_EXPORT objc::Ref<> class_createInstance(Class cls);

namespace objc {

using Id = Ref<objc_object>;

// A class and its metaclass with static storage, laid out in constant initialisation so
// that objects of the class (constant strings) can exist before any load-time code runs.
// Never destroyed: classes outlive every object.
struct PLATFORM_EXPORT StaticClassPair {
  // A root class: its metaclass is its own isa and inherits from the class.
  constexpr StaticClassPair(const char* name, objc_class::Factory factory) noexcept
      : meta(metaOf(this), name, classOf(this), nullptr, true),
        cls(metaOf(this), name, nullptr, factory, false) {}
  constexpr StaticClassPair(const char* name, StaticClassPair& super, StaticClassPair& root,
                            objc_class::Factory factory = nullptr) noexcept
      : meta(&root.meta, name, &super.meta, nullptr, true),
        cls(metaOf(this), name, &super.cls, factory, false) {}
  // NOLINTNEXTLINE(modernize-use-equals-default): defaulted, it would be deleted (the unions)
  ~StaticClassPair() {}

  union {
    objc_class meta;
  };
  union {
    objc_class cls;
  };

private:
  // The two halves point at each other before either is built; taken through a pointer
  // to the pair, as clang warns on naming an anonymous union's member in its own
  // initialiser list.
  static constexpr objc_class* metaOf(StaticClassPair* pair) noexcept { return &pair->meta; }
  static constexpr objc_class* classOf(StaticClassPair* pair) noexcept { return &pair->cls; }
};

// The root class pair, for the StaticClassPairs of other libraries.
PLATFORM_EXPORT extern StaticClassPair rootClassPair;

// The root class. Its instance methods: `isEqual:` (identity), `hash`, `class`,
// `isKindOfClass:`, `respondsToSelector:`; class methods `new` and `class`.
PLATFORM_EXPORT Class rootClass() noexcept;

// True when `obj` is an instance of `cls` or of a subclass of it. Inline: every asString,
// asArray and the like asks it, on the host's thread among others.
inline bool isKindOf(id obj, Class cls) noexcept {
  for (Class c = obj ? obj->isa : nullptr; c; c = c->superclass)
    if (c == cls) return true;
  return false;
}

// An instance whose state is a C++ value; `stateOf` finds it again (null when the
// object is not an Instance<State>).
template <class State>
struct Instance final : objc_object {
  template <class... A>
  explicit Instance(Class cls, A&&... args) : objc_object(cls), state(std::forward<A>(args)...) {}
  State state;
};

// Instance is final, so an exact type check says what dynamic_cast would, without its
// walk of the class hierarchy: methods find their state this way on every call.
template <class State>
State* stateOf(id obj) noexcept {
  if (!obj || typeid(*obj) != typeid(Instance<State>)) return nullptr;
  return &static_cast<Instance<State>*>(obj)->state;
}

// Defines and registers a class whose instances carry a default-constructed State.
// Null when the name is taken.
template <class State>
Class defineClass(const char* name, Class super = rootClass()) {
  Class cls = objc_allocateClassPair(super, name, [](Class c) -> id { return new Instance<State>(c); });
  if (cls) objc_registerClassPair(cls);
  return cls;
}

// Defines and registers a class without C++ state.
PLATFORM_EXPORT Class defineClass(const char* name, Class super = rootClass());

}  // namespace objc
