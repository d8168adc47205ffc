// The Foundation classes, their static layout and the methods that dispatch reaches.
#include "platform/foundation/classes.h"

#include <charconv>
#include <cstdio>

#include "platform/foundation/array.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace foundation {

using objc::rootClassPair;

// Constant initialisation completes these objects before any constructor function or dynamic
// initialiser runs, so registerFoundationClasses() and other start-up code can take their
// addresses in any order.
constinit objc::StaticClassPair stringClass{"NSString", rootClassPair, rootClassPair};
constinit objc::StaticClassPair numberClass{"NSNumber", rootClassPair, rootClassPair};
constinit objc::StaticClassPair dataClass{"NSData", rootClassPair, rootClassPair};
constinit objc::StaticClassPair arrayClass{"NSArray", rootClassPair, rootClassPair};
constinit objc::StaticClassPair dictionaryClass{"NSDictionary", rootClassPair, rootClassPair};
// The one class here with a superclass other than the root: it inherits `count` and
// `objectForKey:` from NSDictionary, and only the methods that are its own are added to it below.
constinit objc::StaticClassPair mutableDictionaryClass{"NSMutableDictionary", dictionaryClass, rootClassPair};
constinit objc::StaticClassPair urlClass{"NSURL", rootClassPair, rootClassPair};
constinit objc::StaticClassPair bundleClass{"NSBundle", rootClassPair, rootClassPair};
constinit objc::StaticClassPair dateClass{"NSDate", rootClassPair, rootClassPair};
constinit objc::StaticClassPair keyedArchiverUIDClass{"__NSCFKeyedArchiverUID", rootClassPair, rootClassPair};

namespace {

SEL sel(const char* name) { return sel_registerName(name); }

// A string argument, or null; anything else raises, as the platform's string methods
// do when sent to another kind of object.
const NSString* stringArgument(id arg, const char* method) {
  // asString() gives null both for null and for an object of another kind, so `arg` is tested too:
  // null passes through as null, while a number, say, raises with its class name in the message.
  const NSString* text = asString(arg);
  if (arg && !text)
    objc::raise(objc::kInvalidArgumentException,
                std::string(method) + ": argument is a " + arg->isa->name + ", not a string");
  return text;
}

// Prints the receiver's actual class and address, in the form <NSArray: 0x7f10>. The buffer holds
// only the part after the name, so a long class name cannot be cut off.
objc::Id objectDescription(id self, SEL) {
  char text[64];
  std::snprintf(text, sizeof text, ": %p>", static_cast<const void*>(self));
  return NSString::make(std::string("<") + self->isa->name + text);
}
// The receiver of a class method is the class itself, hence the cast of self to Class.
objc::Id classDescription(id self, SEL) { return NSString::make(static_cast<Class>(self)->name); }

// The functions from here on take the receiver, the selector and then the message's arguments.
// Their casts of self are unchecked and hold only because each function is registered below for
// the class it casts to; registering one elsewhere would misread the object. An argument of
// another kind, by contrast, is turned into null by asString() and its siblings.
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
// A string is its own description, so the same object is returned.
objc::Id stringDescription(id self, SEL) { return objc::Id(self); }

bool numberIsEqual(id self, SEL, id other) {
  return static_cast<NSNumber*>(self)->isEqualToNumber(asNumber(other));
}
bool numberBoolValue(id self, SEL) { return static_cast<NSNumber*>(self)->boolValue(); }
std::int64_t numberLongLongValue(id self, SEL) { return static_cast<NSNumber*>(self)->longLongValue(); }
double numberDoubleValue(id self, SEL) { return static_cast<NSNumber*>(self)->doubleValue(); }
// Booleans print as 1 and 0, doubles in their shortest exact form, as the platform does.
objc::Id numberDescription(id self, SEL) {
  const NSNumber::Value& value = static_cast<NSNumber*>(self)->value();
  if (const bool* b = std::get_if<bool>(&value)) return NSString::make(*b ? "1" : "0");
  // Large enough that to_chars cannot fail: the longest double, such as -2.2250738585072014e-308,
  // takes 24 characters and the lowest 64-bit integer 20. The error code in the result is
  // therefore not looked at.
  char text[32];
  const double* d = std::get_if<double>(&value);
  // Without a precision, to_chars writes the fewest digits that read back as the same double: 0.1
  // gives 0.1 and 2.0 gives 2, like the integer.
  auto result = d ? std::to_chars(text, text + sizeof text, *d)
                  : std::to_chars(text, text + sizeof text, std::get<std::int64_t>(value));
  // to_chars adds no terminating zero, so the length comes from the end pointer: 42 gives 2
  // characters.
  return NSString::make(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

bool dataIsEqual(id self, SEL, id other) { return static_cast<NSData*>(self)->isEqualToData(asData(other)); }
std::int64_t dataLength(id self, SEL) {
  return static_cast<std::int64_t>(static_cast<NSData*>(self)->length());
}

std::int64_t arrayCount(id self, SEL) { return static_cast<NSArray*>(self)->count(); }
// The index arrives signed, so an unsigned value too large for 63 bits shows up as negative.
// objectAtIndex() raises for it just as for one past the end: with three elements, both 3 and -1
// raise.
objc::Id arrayObjectAtIndex(id self, SEL, std::int64_t index) {
  return static_cast<NSArray*>(self)->objectAtIndex(index);
}

std::int64_t dictionaryCount(id self, SEL) { return static_cast<NSDictionary*>(self)->count(); }
// A key that is not a string is looked up as null instead of raising, unlike the arguments that go
// through stringArgument().
objc::Id dictionaryObjectForKey(id self, SEL, id key) {
  return static_cast<NSDictionary*>(self)->objectForKey(asString(key));
}
objc::Id mutableDictionaryNew(id, SEL) { return NSMutableDictionary::make(); }
// The value comes before the key, in the order of the selector's parts, setObject: and then
// forKey:.
void mutableDictionarySetObject(id self, SEL, id value, id key) {
  static_cast<NSMutableDictionary*>(self)->setObject(value, asString(key));
}
// The receiver is ignored, so the result is the same whichever class the message was sent to.
objc::Id dictionaryWithContentsOfFile(id, SEL, id path) {
  return NSDictionaryWithContentsOfFile(
      stringArgument(path, "+[NSDictionary dictionaryWithContentsOfFile:]"));
}

objc::Id urlWithString(id, SEL, id text) {
  return NSURL::URLWithString(stringArgument(text, "+[NSURL URLWithString:]"));
}
objc::Id urlAbsoluteString(id self, SEL) { return objc::Id(static_cast<NSURL*>(self)->string()); }

objc::Id bundleMainBundle(id, SEL) { return NSBundle::mainBundle(); }
// Null when the main bundle has no identifier, so callers must expect that.
objc::Id bundleIdentifier(id self, SEL) { return static_cast<NSBundle*>(self)->bundleIdentifier(); }

// Runs when the library is loaded, before main(), so the classes answer messages by the time the
// program starts. Classes are registered first and given their methods afterwards.
__attribute__((constructor)) void registerFoundationClasses() {
  // A class defined above must also be listed here to be registered with the runtime.
  for (auto* pair : {&stringClass, &numberClass, &dataClass, &arrayClass, &dictionaryClass,
                     &mutableDictionaryClass, &urlClass, &bundleClass, &dateClass, &keyedArchiverUIDClass})
    objc_registerStaticClassPair(&pair->cls);

  // Foundation gives every object its description, which %@ prints.
  objc::addMethod(objc::rootClass(), sel("description"), objectDescription);
  // Root methods serve every class that has none of its own: an array or a data object prints as
  // its class and address, while strings, numbers and URLs get their own `description` below.
  objc::addClassMethod(objc::rootClass(), sel("description"), classDescription);

  objc::addMethod(&stringClass.cls, sel("isEqual:"), stringIsEqual);
  objc::addMethod(&stringClass.cls, sel("hash"), stringHash);
  objc::addMethod(&stringClass.cls, sel("length"), stringLength);
  objc::addMethod(&stringClass.cls, sel("boolValue"), stringBoolValue);
  objc::addMethod(&stringClass.cls, sel("description"), stringDescription);

  objc::addMethod(&numberClass.cls, sel("isEqual:"), numberIsEqual);
  objc::addMethod(&numberClass.cls, sel("boolValue"), numberBoolValue);
  objc::addMethod(&numberClass.cls, sel("longLongValue"), numberLongLongValue);
  objc::addMethod(&numberClass.cls, sel("doubleValue"), numberDoubleValue);
  objc::addMethod(&numberClass.cls, sel("description"), numberDescription);

  objc::addMethod(&dataClass.cls, sel("isEqual:"), dataIsEqual);
  objc::addMethod(&dataClass.cls, sel("length"), dataLength);

  objc::addMethod(&arrayClass.cls, sel("count"), arrayCount);
  objc::addMethod(&arrayClass.cls, sel("objectAtIndex:"), arrayObjectAtIndex);

  objc::addMethod(&dictionaryClass.cls, sel("count"), dictionaryCount);
  objc::addMethod(&dictionaryClass.cls, sel("objectForKey:"), dictionaryObjectForKey);
  objc::addClassMethod(&mutableDictionaryClass.cls, sel("new"), mutableDictionaryNew);
  // Added to the mutable class alone, so a plain NSDictionary does not gain a setter.
  objc::addMethod(&mutableDictionaryClass.cls, sel("setObject:forKey:"), mutableDictionarySetObject);
  objc::addClassMethod(&dictionaryClass.cls, sel("dictionaryWithContentsOfFile:"),
                       dictionaryWithContentsOfFile);

  objc::addClassMethod(&urlClass.cls, sel("URLWithString:"), urlWithString);
  objc::addMethod(&urlClass.cls, sel("absoluteString"), urlAbsoluteString);
  // A URL describes itself by its text, so both selectors share one function.
  objc::addMethod(&urlClass.cls, sel("description"), urlAbsoluteString);

  objc::addClassMethod(&bundleClass.cls, sel("mainBundle"), bundleMainBundle);
  objc::addMethod(&bundleClass.cls, sel("bundleIdentifier"), bundleIdentifier);
}

}  // namespace
}  // namespace foundation
