// What the messaging-center tests share: dispatch shorthands and a handler target that
// keeps what it receives.
#pragma once

#include <string>
#include <vector>

#include "platform/appsupport/messaging_center.h"
#include "platform/corefoundation/run_loop.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/message.h"
#include "tests/support/selector.h"

namespace pelquin::test {

inline objc::Id centerNamed(const std::string& name) {
  objc::Ref<NSString> text = NSString::make(name);
  return objc::sendId(objc_getClass(appsupport::kClassName), sel("centerNamed:"),
                      static_cast<id>(text.get()));
}

// True means that a server took the message, not that a handler ran: a name without a handler also
// gives true, and false comes back when nobody serves the center.
inline bool sendMessage(id center, const std::string& message, id payload) {
  objc::Ref<NSString> text = NSString::make(message);
  return objc::send<bool>(center, sel("sendMessageName:userInfo:"), static_cast<id>(text.get()), payload);
}

inline void serve(id center) { objc::send(center, sel("runServerOnCurrentThread")); }

// The name the helper process serves under.
inline const std::string kService = "org.pelquin.test.Service";

struct Received {
  std::string name;
  objc::Id payload;
  bool onLoop;
};

// A handler target: every message it gets, in order. Main thread only.
struct CatcherState {
  std::vector<Received> received;
};

inline Class catcherClass() {
  // The static local defines the class once per process, at the first call; later catchers are
  // instances of that same class.
  static Class cls = [] {
    Class c = objc::defineClass<CatcherState>("BusTestCatcher");
    // The plus sign turns the lambda into a plain function pointer, so it can capture nothing and
    // reaches its catcher through self.
    objc::addMethod(
        c, sel("caught:userInfo:"), +[](id self, SEL, id name, id payload) {
          // Whether this is the loop's thread can only be asked while the handler runs, so the
          // answer is stored with the message.
          objc::stateOf<CatcherState>(self)->received.push_back(
              {asString(name)->str(), objc::Id(payload), corefoundation::MainRunLoop::get().isLoopThread()});
        });
    return c;
  }();
  return cls;
}

inline objc::Id newCatcher() { return class_createInstance(catcherClass()); }
// Refers to the catcher's own list: it is valid while the catcher lives, and a later message may
// move the elements.
inline std::vector<Received>& caught(id catcher) { return objc::stateOf<CatcherState>(catcher)->received; }

// The catcher must come from newCatcher(), whose class is the one that implements this selector.
inline void handle(id center, const std::string& message, id catcher) {
  objc::Ref<NSString> text = NSString::make(message);
  objc::send(center, sel("registerForMessageName:target:selector:"), static_cast<id>(text.get()), catcher,
             sel("caught:userInfo:"));
}

}  // namespace pelquin::test
