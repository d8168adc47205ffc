/*
 * Builds immutable and mutable dictionaries over one ordered map and looks values up by text. The
 * insertion paths file each entry under a copy of the key's text, with the key object kept beside
 * the value, so lookups compare characters and not object identity. Inserting a null raises, while
 * looking up or removing an absent key is harmless.
 */
#include "platform/foundation/dictionary.h"

#include "platform/runtime/exception.h"

NSDictionary::NSDictionary(Class cls, Entries entries) : objc_object(cls), entries_(std::move(entries)) {}

objc::Ref<NSDictionary> NSDictionary::make(Entries entries) {
  return objc::Ref<NSDictionary>::adopt(new NSDictionary(classObject(), std::move(entries)));
}

objc::Ref<NSDictionary> NSDictionary::withObject(id value, const NSString* key) {
  if (!value || !key)
    objc::raise(objc::kInvalidArgumentException,
                "+[NSDictionary dictionaryWithObject:forKey:]: attempt to insert nil");
  Entries entries;
  entries.emplace(key->str(), Entry{objc::Ref<NSString>(const_cast<NSString*>(key)), objc::Id(value)});
  return make(std::move(entries));
}

objc::Id NSDictionary::objectForKey(std::string_view key) const {
  // The map's transparent comparator lets a string_view search without building a std::string
  // first.
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second.value;
}

objc::Id NSDictionary::objectForKey(const NSString* key) const {
  return key ? objectForKey(key->view()) : nullptr;
}

NSMutableDictionary::NSMutableDictionary() : NSDictionary(classObject()) {}

objc::Ref<NSMutableDictionary> NSMutableDictionary::make() {
  return objc::Ref<NSMutableDictionary>::adopt(new NSMutableDictionary());
}

void NSMutableDictionary::setObject(id value, const NSString* key) {
  // The value is checked before the key, so this message may have to print a null key.
  if (!value)
    objc::raise(objc::kInvalidArgumentException,
                "-[NSMutableDictionary setObject:forKey:]: object cannot be nil (key: " +
                    (key ? key->str() : std::string("(null)")) + ")");
  if (!key)
    objc::raise(objc::kInvalidArgumentException,
                "-[NSMutableDictionary setObject:forKey:]: key cannot be nil");
  // For a key already present, the whole Entry is overwritten, so the stored key object changes
  // along with the value.
  entries_.insert_or_assign(key->str(),
                            Entry{objc::Ref<NSString>(const_cast<NSString*>(key)), objc::Id(value)});
}

void NSMutableDictionary::removeObjectForKey(std::string_view key) {
  auto it = entries_.find(key);
  if (it != entries_.end()) entries_.erase(it);
}

const NSDictionary* asDictionary(id obj) noexcept {
  return objc::isKindOf(obj, NSDictionary::classObject()) ? static_cast<const NSDictionary*>(obj) : nullptr;
}
