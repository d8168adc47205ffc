// The Foundation classes, their static layout and the methods that dispatch reaches.
#include "platform/foundation/classes.h"

#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/runtime/message.h"

namespace foundation {

using objc::rootClassPair;

constinit objc::StaticClassPair stringClass{"NSString", rootClassPair, rootClassPair};
constinit objc::StaticClassPair numberClass{"NSNumber", rootClassPair, rootClassPair};
constinit objc::StaticClassPair dataClass{"NSData", rootClassPair, rootClassPair};
constinit objc::StaticClassPair arrayClass{"NSArray", rootClassPair, rootClassPair};
constinit objc::StaticClassPair dictionaryClass{"NSDictionary", rootClassPair, rootClassPair};
constinit objc::StaticClassPair mutableDictionaryClass{"NSMutableDictionary", dictionaryClass,
                                                       rootClassPair};

namespace {

SEL sel(const char* name) { return sel_registerName(name); }

bool stringIsEqual(id self, SEL, id other) {
  return static_cast<NSString*>(self)->isEqualToString(asString(other));
}
std::int64_t stringHash(id self, SEL) {
  return static_cast<std::int64_t>(static_cast<NSString*>(self)->hash());
}
std::int64_t stringLength(id self, SEL) {
  return static_cast<std::int64_t>(static_cast<NSString*>(self)->view().size());
}
bool stringBoolValue(id self, SEL) { return static_cast<NSString*>(self)->boolValue(); }

bool numberIsEqual(id self, SEL, id other) {
  return static_cast<NSNumber*>(self)->isEqualToNumber(asNumber(other));
}
bool numberBoolValue(id self, SEL) { return static_cast<NSNumber*>(self)->boolValue(); }
std::int64_t numberLongLongValue(id self, SEL) {
  return static_cast<NSNumber*>(self)->longLongValue();
}
double numberDoubleValue(id self, SEL) { return static_cast<NSNumber*>(self)->doubleValue(); }

bool dataIsEqual(id self, SEL, id other) {
  return static_cast<NSData*>(self)->isEqualToData(asData(other));
}
std::int64_t dataLength(id self, SEL) {
  return static_cast<std::int64_t>(static_cast<NSData*>(self)->length());
}

std::int64_t arrayCount(id self, SEL) { return static_cast<NSArray*>(self)->count(); }
objc::Id arrayObjectAtIndex(id self, SEL, std::int64_t index) {
  return static_cast<NSArray*>(self)->objectAtIndex(index);
}

std::int64_t dictionaryCount(id self, SEL) { return static_cast<NSDictionary*>(self)->count(); }
objc::Id dictionaryObjectForKey(id self, SEL, id key) {
  return static_cast<NSDictionary*>(self)->objectForKey(asString(key));
}
objc::Id mutableDictionaryNew(id, SEL) { return NSMutableDictionary::make(); }
void mutableDictionarySetObject(id self, SEL, id value, id key) {
  static_cast<NSMutableDictionary*>(self)->setObject(value, asString(key));
}

__attribute__((constructor)) void registerFoundationClasses() {
  for (auto* pair : {&stringClass, &numberClass, &dataClass, &arrayClass, &dictionaryClass,
                     &mutableDictionaryClass})
    objc_registerStaticClassPair(&pair->cls);

  objc::addMethod(&stringClass.cls, sel("isEqual:"), stringIsEqual);
  objc::addMethod(&stringClass.cls, sel("hash"), stringHash);
  objc::addMethod(&stringClass.cls, sel("length"), stringLength);
  objc::addMethod(&stringClass.cls, sel("boolValue"), stringBoolValue);

  objc::addMethod(&numberClass.cls, sel("isEqual:"), numberIsEqual);
  objc::addMethod(&numberClass.cls, sel("boolValue"), numberBoolValue);
  objc::addMethod(&numberClass.cls, sel("longLongValue"), numberLongLongValue);
  objc::addMethod(&numberClass.cls, sel("doubleValue"), numberDoubleValue);

  objc::addMethod(&dataClass.cls, sel("isEqual:"), dataIsEqual);
  objc::addMethod(&dataClass.cls, sel("length"), dataLength);

  objc::addMethod(&arrayClass.cls, sel("count"), arrayCount);
  objc::addMethod(&arrayClass.cls, sel("objectAtIndex:"), arrayObjectAtIndex);

  objc::addMethod(&dictionaryClass.cls, sel("count"), dictionaryCount);
  objc::addMethod(&dictionaryClass.cls, sel("objectForKey:"), dictionaryObjectForKey);
  objc::addClassMethod(&mutableDictionaryClass.cls, sel("new"), mutableDictionaryNew);
  objc::addMethod(&mutableDictionaryClass.cls, sel("setObject:forKey:"), mutableDictionarySetObject);
}

}  // namespace
}  // namespace foundation
