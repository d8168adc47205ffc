// The UIApplication class: one instance per process and the delegate the host gives it.
#include "platform/uikit/application.h"

#include <mutex>

#include "platform/runtime/message.h"
#include "platform/runtime/spin_lock.h"

namespace {

struct ApplicationState {
  // Held for a swap or a retain only, as the runtime guards an atomic property; the
  // delegate is asked for on the host's thread at every artwork request.
  objc::detail::SpinLock lock;
  objc::Id delegate;  // lock
};

Class applicationClass = nullptr;  // set once at load

ApplicationState& stateOfApplication(id self) { return *objc::stateOf<ApplicationState>(self); }

// The one instance, made on first use (thread-safe) and kept for the life of the process.
objc::Id sharedApplication(id, SEL) {
  static id const application = class_createInstance(applicationClass).leak();
  return objc::Id(application);
}

// Locking: takes the application's lock; the reference is retained under it.
objc::Id delegate(id self, SEL) {
  ApplicationState& state = stateOfApplication(self);
  std::lock_guard guard(state.lock);
  return state.delegate;
}

// Locking: takes the application's lock; the old delegate is released after it.
void setDelegate(id self, SEL, id newDelegate) {
  objc::Id held(newDelegate);
  ApplicationState& state = stateOfApplication(self);
  {
    std::lock_guard guard(state.lock);
    std::swap(state.delegate, held);
  }
}

__attribute__((constructor)) void registerApplicationClass() {
  applicationClass = objc::defineClass<ApplicationState>(uikit::kApplicationClassName);
  objc::addClassMethod(applicationClass, sel_registerName("sharedApplication"), sharedApplication);
  objc::addMethod(applicationClass, sel_registerName("delegate"), delegate);
  objc::addMethod(applicationClass, sel_registerName("setDelegate:"), setDelegate);
}

}  // namespace
