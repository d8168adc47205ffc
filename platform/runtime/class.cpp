#include "platform/runtime/class.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/runtime/class_names.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"
#include "platform/runtime/runtime_lock.h"

namespace objc::detail {

struct MethodTable {
  std::unordered_map<SEL, std::unique_ptr<objc_method>> bySelector;
};

namespace {

struct Registry {
  ClassNames byName;
  std::vector<Class> all;  // classes and metaclasses, for cache flushes
  // Every cache's entries, held from the start: a class's cache word hides the address
  // from a leak checker, and one that is replaced may still be read: never freed.
  std::vector<std::unique_ptr<const MethodCache::Entry[]>> cacheEntries;
  std::vector<std::unique_ptr<std::string>> names;  // names of dynamic classes
  std::unordered_set<std::string> types;            // interned encodings
};

// The registry's names once the registry is made: objc_getClass reads them through this,
// without passing registry()'s guard on every lookup (the host's locator looks a class up
// by name on every artwork request).
constinit std::atomic<const ClassNames*> classNames{nullptr};

// Outlives every static destructor: classes are never freed.
Registry& registry() {
  static Registry* r = [] {
    auto* made = new Registry;
    classNames.store(&made->byName, std::memory_order_release);
    return made;
  }();
  return *r;
}

MethodTable& methodsOf_nolock(Class cls) {
  if (!cls->methods) cls->methods = new MethodTable;
  return *cls->methods;
}

objc_method* ownMethod_nolock(Class cls, SEL sel) {
  if (!cls->methods) return nullptr;
  auto it = cls->methods->bySelector.find(sel);
  return it == cls->methods->bySelector.end() ? nullptr : it->second.get();
}

objc_method* findMethod_nolock(Class cls, SEL sel) {
  for (Class c = cls; c; c = c->superclass)
    if (objc_method* m = ownMethod_nolock(c, sel)) return m;
  return nullptr;
}

// How far past the load factor a cache may grow to give every entry a slot of its own:
// eight times, to at most 256 entries (8 KB; the tables a class outgrows are kept).
constexpr std::size_t kMaxSpread = 8;
constexpr std::size_t kMaxSpreadCapacity = 256;

bool homesDistinct(const std::vector<MethodCache::Entry>& all, std::size_t capacity) {
  std::vector<bool> taken(capacity);
  for (const MethodCache::Entry& entry : all) {
    std::size_t home = MethodCache::home(entry.sel, capacity);
    if (taken[home]) return false;
    taken[home] = true;
  }
  return true;
}

// The capacity for `all`: the smallest from `least` up to the spread's limit at which no
// two entries share a home slot, so that every hit is found at the first probe (a probe
// further costs each send of that selector several instructions, on whichever heap
// layout the selectors got); `least` when none is.
std::size_t spreadCapacity(const std::vector<MethodCache::Entry>& all, std::size_t least) {
  const std::size_t limit = std::min(least * kMaxSpread, std::max(least, kMaxSpreadCapacity));
  for (std::size_t capacity = least; capacity <= limit; capacity *= 2)
    if (homesDistinct(all, capacity)) return capacity;
  return least;
}

// The cache word for a copy of `old` with room for one more entry, plus that entry;
// `old` itself when a cache of that many entries would be too large to pack (what it
// holds stays cached, and the new method is looked up at each send), 0 when the
// entries' address cannot be packed (the class then goes uncached).
// Locking: runtime lock held, so that the method's implementation holds still.
std::uintptr_t extended_nolock(std::uintptr_t old, SEL sel, const objc_method* m) {
  const MethodCache::Entry* oldEntries = MethodCache::entries(old);
  std::size_t oldCapacity = oldEntries ? MethodCache::capacity(old) : 0;
  std::vector<MethodCache::Entry> all;
  for (std::size_t i = 0; i < oldCapacity; ++i)
    if (oldEntries[i].sel) all.push_back(oldEntries[i]);
  all.push_back({sel, m->types, m->imp.load(std::memory_order_relaxed)});
  std::size_t least = oldCapacity ? oldCapacity : 8;
  while (all.size() * 4 > least * 3) least *= 2;
  if (least > MethodCache::kMaxCapacity) return old;
  std::size_t capacity = spreadCapacity(all, least);
  auto* entries = new MethodCache::Entry[capacity]();
  for (const MethodCache::Entry& entry : all) {
    std::size_t i = MethodCache::home(entry.sel, capacity);
    while (entries[i].sel) i = (i + 1) & (capacity - 1);
    entries[i] = entry;
  }
  std::uintptr_t word = MethodCache::pack(entries, capacity);
  if (word)
    registry().cacheEntries.emplace_back(entries);
  else
    delete[] entries;
  return word;
}

// Adding a method can change what the class and every subclass resolve; replacing an
// implementation, what their caches copied.
void flushCaches_nolock(Class changed) {
  for (Class c : registry().all)
    if (class_isSubclassOf(c, changed)) c->cache.store(0, std::memory_order_release);
}

// Locking: runtime lock held; the class has no method under `sel` yet.
void addMethod_nolock(Class cls, SEL sel, IMP imp, const char* interned) {
  // NOLINTNEXTLINE(modernize-make-unique): an aggregate, which clang 14 cannot make_unique
  auto method = std::unique_ptr<objc_method>(new objc_method{sel, {imp}, interned});
  methodsOf_nolock(cls).bySelector.emplace(sel, std::move(method));
  flushCaches_nolock(cls);
}

void register_nolock(Class cls) {
  auto& r = registry();
  r.byName.insert_nolock(cls);
  r.all.push_back(cls);
  r.all.push_back(cls->isa);
}

}  // namespace

std::mutex& runtimeLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

const char* internTypes(std::string_view types) {
  std::lock_guard guard(runtimeLock());
  return registry().types.emplace(types).first->c_str();
}

namespace {

// Finds the method through the superclasses and publishes a cache that holds it; null
// when no class in the chain implements `sel`. Locking: takes the runtime lock.
const objc_method* lookupUncached(Class cls, SEL sel) {
  std::lock_guard guard(runtimeLock());
  const objc_method* m = findMethod_nolock(cls, sel);
  if (!m) return nullptr;
  std::uintptr_t old = cls->cache.load(std::memory_order_relaxed);
  cls->cache.store(extended_nolock(old, sel, m), std::memory_order_release);
  return m;
}

// Worded as the platform words it, with the receiver's address.
[[noreturn]] void unrecognizedSelector(id receiver, SEL sel) {
  Class cls = receiver->isa;
  std::array<char, 32> address;
  std::snprintf(address.data(), address.size(), " %p", static_cast<const void*>(receiver));
  raise(kInvalidArgumentException, std::string(cls->isMeta ? "+[" : "-[") + cls->name + " " +
                                       sel_getName(sel) + "]: unrecognized selector sent to " +
                                       (cls->isMeta ? "class" : "instance") + address.data());
}

[[noreturn]] void signatureMismatch(id receiver, SEL sel, const objc_method* m, const char* sent) {
  Class cls = receiver->isa;
  raise(kInvalidArgumentException, std::string(cls->isMeta ? "+[" : "-[") + cls->name + " " +
                                       sel_getName(sel) + "]: sent with signature \"" + sent +
                                       "\", method has \"" + m->types + "\"");
}

}  // namespace

IMP resolveUncached(id receiver, SEL sel, const char* sent) {
  const objc_method* m = lookupUncached(receiver->isa, sel);
  if (!m) unrecognizedSelector(receiver, sel);
  if (m->types != sent) signatureMismatch(receiver, sel, m, sent);
  return m->imp.load(std::memory_order_acquire);
}

}  // namespace objc::detail

using objc::detail::registry;
using objc::detail::runtimeLock;

// Before the registry is made, no class has been registered.
Class objc_getClass(std::string_view name) noexcept {
  const objc::detail::ClassNames* names = objc::detail::classNames.load(std::memory_order_acquire);
  return names ? names->find(name) : nullptr;
}

Class object_getClass(id obj) noexcept { return obj ? obj->isa : nullptr; }
const char* class_getName(Class cls) noexcept { return cls ? cls->name : "nil"; }
Class class_getSuperclass(Class cls) noexcept { return cls ? cls->superclass : nullptr; }

bool class_isSubclassOf(Class cls, Class ancestor) noexcept {
  for (Class c = cls; c; c = c->superclass)
    if (c == ancestor) return true;
  return false;
}

Class objc_allocateClassPair(Class super, const char* name, objc_class::Factory factory) {
  if (!name || objc_getClass(name)) return nullptr;
  std::lock_guard guard(runtimeLock());
  auto& r = registry();
  const char* stored = r.names.emplace_back(std::make_unique<std::string>(name))->c_str();
  // The root metaclass is the isa of every metaclass; a new root is its own.
  Class rootMeta = objc::rootClass()->isa;
  Class superMeta = super ? super->isa : nullptr;
  auto* meta = new objc_class(rootMeta, stored, superMeta ? superMeta : objc::rootClass(), nullptr, true);
  return new objc_class(meta, stored, super, factory, false);
}

void objc_registerClassPair(Class cls) {
  if (!cls) return;
  std::lock_guard guard(runtimeLock());
  objc::detail::register_nolock(cls);
}

void objc_registerStaticClassPair(Class cls) { objc_registerClassPair(cls); }

bool class_addMethod(Class cls, SEL sel, IMP imp, const char* types) {
  if (!cls || !sel || !imp || !types) return false;
  const char* interned = objc::detail::internTypes(types);
  std::lock_guard guard(runtimeLock());
  if (objc::detail::ownMethod_nolock(cls, sel)) return false;
  objc::detail::addMethod_nolock(cls, sel, imp, interned);
  return true;
}

// The look-up and the add happen under one hold of the lock: racing replacements of a
// method the class lacks must not both find it missing and lose all but one of theirs.
IMP class_replaceMethod(Class cls, SEL sel, IMP imp, const char* types) {
  if (!cls || !sel || !imp) return nullptr;
  const char* interned = types ? objc::detail::internTypes(types) : nullptr;
  std::lock_guard guard(runtimeLock());
  if (objc_method* m = objc::detail::ownMethod_nolock(cls, sel)) {
    IMP previous = m->imp.exchange(imp, std::memory_order_acq_rel);
    objc::detail::flushCaches_nolock(cls);  // they hold copies of the implementation
    return previous;
  }
  if (interned) objc::detail::addMethod_nolock(cls, sel, imp, interned);
  return nullptr;
}

Method class_getInstanceMethod(Class cls, SEL sel) {
  if (!cls || !sel) return nullptr;
  std::lock_guard guard(runtimeLock());
  return objc::detail::findMethod_nolock(cls, sel);
}

Method class_getClassMethod(Class cls, SEL sel) {
  return cls ? class_getInstanceMethod(cls->isa, sel) : nullptr;
}

bool class_respondsToSelector(Class cls, SEL sel) { return class_getInstanceMethod(cls, sel) != nullptr; }

IMP method_getImplementation(Method m) noexcept {
  return m ? m->imp.load(std::memory_order_acquire) : nullptr;
}

const char* method_getTypeEncoding(Method m) noexcept { return m ? m->types : nullptr; }

objc::Ref<> class_createInstance(Class cls) {
  if (!cls) return nullptr;
  for (Class c = cls; c; c = c->superclass)
    if (c->factory) return objc::Ref<>::adopt(c->factory(cls));
  return objc::Ref<>::adopt(new objc_object(cls));
}

namespace objc {

Class defineClass(const char* name, Class super) {
  Class cls = objc_allocateClassPair(super, name);
  if (cls) objc_registerClassPair(cls);
  return cls;
}

}  // namespace objc
