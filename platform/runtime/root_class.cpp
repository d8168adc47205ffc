// The root class and the class of blocks.
#include "platform/runtime/block.h"
#include "platform/runtime/class.h"
#include "platform/runtime/message.h"

namespace objc {

constinit StaticClassPair rootClassPair{"NSObject", nullptr};
// The root is passed twice: as the superclass, and as the pair whose metaclass becomes this
// metaclass's isa.
constinit StaticClassPair blockClassPair{"NSBlock", rootClassPair, rootClassPair};

namespace {

bool isEqual(id self, SEL, id other) { return self == other; }
std::int64_t hash(id self, SEL) { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(self)); }
Id classOf(id self, SEL) { return Id(self->isa); }
// Added to the root metaclass, it shadows classOf there, so a class answers itself and not its
// metaclass.
Id classItself(id self, SEL) { return Id(self); }
bool isKindOfClass(id self, SEL, id cls) {
  return cls && class_isSubclassOf(self->isa, static_cast<Class>(cls));
}
bool respondsToSelector(id self, SEL, SEL sel) { return class_respondsToSelector(self->isa, sel); }
// A subclass inherits this through its metaclass, and self is the class that was sent `new`.
Id newInstance(id self, SEL) { return class_createInstance(static_cast<Class>(self)); }

// The root metaclass inherits from the root class, so the instance methods added here answer for
// class objects too.
__attribute__((constructor)) void registerRootClasses() {
  Class root = &rootClassPair.cls;
  objc_registerStaticClassPair(root);
  objc_registerStaticClassPair(&blockClassPair.cls);
  addMethod(root, sel_registerName("isEqual:"), isEqual);
  addMethod(root, sel_registerName("hash"), hash);
  addMethod(root, sel_registerName("class"), classOf);
  addMethod(root, sel_registerName("isKindOfClass:"), isKindOfClass);
  addMethod(root, sel_registerName("respondsToSelector:"), respondsToSelector);
  addClassMethod(root, sel_registerName("class"), classItself);
  addClassMethod(root, sel_registerName("new"), newInstance);
}

}  // namespace

Class rootClass() noexcept { return &rootClassPair.cls; }

}  // namespace objc
