// NSDictionary and NSMutableDictionary: string keys, compared exactly, to objects.
//
// A dictionary is built once and then shared; nothing locks it. Entries iterate in key
// order.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/foundation/string.h"

class PLATFORM_EXPORT NSDictionary : public objc_object {
public:
  struct Entry {
    objc::Ref<NSString> key;
    objc::Id value;
  };
  using Entries = std::map<std::string, Entry, std::less<>>;

  static objc::Ref<NSDictionary> make(Entries entries = {});
  // The one-entry dictionary, built in one piece. Raises when key or value is null.
  static objc::Ref<NSDictionary> withObject(id value, const NSString* key);
  static Class classObject() noexcept { return &foundation::dictionaryClass.cls; }

  std::int64_t count() const noexcept { return static_cast<std::int64_t>(entries_.size()); }
  objc::Id objectForKey(std::string_view key) const;
  objc::Id objectForKey(const NSString* key) const;
  const Entries& entries() const noexcept { return entries_; }

protected:
  explicit NSDictionary(Class cls, Entries entries = {});
  Entries entries_;
};

class PLATFORM_EXPORT NSMutableDictionary final : public NSDictionary {
public:
  static objc::Ref<NSMutableDictionary> make();
  static Class classObject() noexcept { return &foundation::mutableDictionaryClass.cls; }

  // Raises NSInvalidArgumentException when value or key is null, as the platform does:
  // callers leave absent values out themselves.
  void setObject(id value, const NSString* key);
  void removeObjectForKey(std::string_view key);

private:
  NSMutableDictionary();
};

// The dictionary if `obj` is one (mutable or not), else null.
PLATFORM_EXPORT const NSDictionary* asDictionary(id obj) noexcept;
