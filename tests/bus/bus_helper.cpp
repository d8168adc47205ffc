// The other process of the bus tests: it observes, posts, serves and sends as told, one
// command per line on standard input, and reports on standard output, a line per event:
//
//   observe NAME              -> observing NAME K       (K: the observer's token)
//                                notified NAME K main=1 (each delivery, later)
//   sync                      -> synced                 (every observer added so far is live)
//   post NAME                 -> posted NAME
//   serve CENTER              -> serving CENTER | raised NAME
//   handle CENTER MESSAGE     -> handling MESSAGE;  received MESSAGE PAYLOAD main=1 (later)
//   echo CENTER MESSAGE TO    -> echoing MESSAGE;   echoed MESSAGE 1|0 (each, later)
//   stop CENTER               -> stopped CENTER
//   sandbox                   -> sandboxed
//   send CENTER MESSAGE [apply] -> sent MESSAGE 1|0
//   quit                      -> (exits 0)
//
// Commands run on the main run loop, handed over from a reader thread with perform().
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/appsupport/messaging_center.h"
#include "platform/corefoundation/notification_center.h"
#include "platform/corefoundation/run_loop.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/number.h"
#include "platform/foundation/sandbox.h"
#include "platform/rocketbootstrap/rocketbootstrap.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"
#include "tests/support/payload_text.h"

namespace {

using corefoundation::MainRunLoop;

SEL sel(const char* name) { return sel_registerName(name); }

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

objc::Id centerNamed(const std::string& name) {
  objc::Ref<NSString> text = NSString::make(name);
  return objc::sendId(objc_getClass(appsupport::kClassName), sel("centerNamed:"),
                      static_cast<id>(text.get()));
}

bool sendMessage(id center, const std::string& message, id payload) {
  objc::Ref<NSString> text = NSString::make(message);
  return objc::send<bool>(center, sel("sendMessageName:userInfo:"), static_cast<id>(text.get()), payload);
}

// Handler targets: one per registration; an echoing one knows where to.
struct TargetState {
  std::string echoTo;
};
Class targetClass = nullptr;

void printMessage(id, SEL, id name, id payload) {
  say("received " + asString(name)->str() + " " + pelquin::test::describePayload(payload) +
      " main=" + (MainRunLoop::get().isLoopThread() ? "1" : "0"));
}

void echoMessage(id self, SEL, id name, id payload) {
  objc::Id center = centerNamed(objc::stateOf<TargetState>(self)->echoTo);
  say("echoed " + asString(name)->str() + " " +
      (sendMessage(center, asString(name)->str(), payload) ? "1" : "0"));
}

void defineTargetClass() {
  targetClass = objc::defineClass<TargetState>("BusHelperTarget");
  objc::addMethod(targetClass, sel("print:userInfo:"), printMessage);
  objc::addMethod(targetClass, sel("echo:userInfo:"), echoMessage);
}

void notified(CFNotificationCenterRef, void* observer, CFStringRef name, const void*, CFDictionaryRef) {
  say("notified " + name->str() + " " + std::to_string(reinterpret_cast<std::uintptr_t>(observer)) +
      " main=" + (MainRunLoop::get().isLoopThread() ? "1" : "0"));
}

class Helper {
public:
  void execute(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    std::vector<std::string> args;
    in >> verb;
    for (std::string a; in >> a;) args.push_back(a);
    try {
      dispatch(verb, args);
    } catch (const objc::Exception& e) {
      say("raised " + e.name());
    }
  }

private:
  void dispatch(const std::string& verb, const std::vector<std::string>& a) {
    if (verb == "observe" && a.size() == 1) return observe(a[0]);
    if (verb == "sync") return sync();
    if (verb == "post" && a.size() == 1) {
      objc::Ref<NSString> name = NSString::make(a[0]);
      CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(), name.get(), nullptr,
                                           nullptr, true);
      return say("posted " + a[0]);
    }
    if (verb == "serve" && a.size() == 1) {
      objc::send(center(a[0]), sel("runServerOnCurrentThread"));
      return say("serving " + a[0]);
    }
    if (verb == "handle" && a.size() == 2) return handle(a[0], a[1], "print:userInfo:", "");
    if (verb == "echo" && a.size() == 3) return handle(a[0], a[1], "echo:userInfo:", a[2]);
    if (verb == "stop" && a.size() == 1) {
      objc::send(center(a[0]), sel("stopServer"));
      return say("stopped " + a[0]);
    }
    if (verb == "sandbox") {
      foundation::enterAppSandbox();
      return say("sandboxed");
    }
    if (verb == "send" && (a.size() == 2 || (a.size() == 3 && a[2] == "apply"))) return send(a);
    if (verb == "quit") return MainRunLoop::get().stop();
    say("unknown command: " + verb);
  }

  id center(const std::string& name) {
    objc::Id& c = centers_[name];
    if (!c) c = centerNamed(name);
    return c.get();
  }

  void observe(const std::string& name) {
    auto token = ++observers_;
    objc::Ref<NSString> text = NSString::make(name);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an opaque observer token, never dereferenced
    void* observer = reinterpret_cast<void*>(token);
    CFNotificationCenterAddObserver(CFNotificationCenterGetDarwinNotifyCenter(), observer, notified,
                                    text.get(), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
    say("observing " + name + " " + std::to_string(token));
  }

  // Subscriptions go out in order on one connection: once a sentinel added last arrives,
  // every earlier one is in place.
  void sync() {
    static bool arrived;
    arrived = false;
    std::string sentinel =
        "org.pelquin.test.sync." + std::to_string(getpid()) + "." + std::to_string(++syncs_);
    objc::Ref<NSString> name = NSString::make(sentinel);
    CFNotificationCenterAddObserver(
        CFNotificationCenterGetDarwinNotifyCenter(), nullptr,
        [](CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef) { arrived = true; },
        name.get(), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
    MainRunLoop& loop = MainRunLoop::get();
    auto timer = std::make_shared<MainRunLoop::TimerId>();
    *timer = loop.addTimer(0, 0.01, [name, timer, &loop] {
      if (arrived) {
        loop.cancelTimer(*timer);
        return say("synced");
      }
      CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(), name.get(), nullptr,
                                           nullptr, true);
    });
  }

  void handle(const std::string& c, const std::string& message, const char* selector,
              const std::string& echoTo) {
    objc::Id target = class_createInstance(targetClass);
    objc::stateOf<TargetState>(target)->echoTo = echoTo;
    objc::Ref<NSString> name = NSString::make(message);
    objc::send(center(c), sel("registerForMessageName:target:selector:"), static_cast<id>(name.get()),
               static_cast<id>(target.get()), sel(selector));
    say((echoTo.empty() ? "handling " : "echoing ") + message);
  }

  // A new handle per send, as the library makes one per call.
  void send(const std::vector<std::string>& a) {
    objc::Id c = centerNamed(a[0]);
    if (a.size() == 3) rocketbootstrap_distributedmessagingcenter_apply(c);
    objc::Ref<NSMutableDictionary> payload = NSMutableDictionary::make();
    payload->setObject(NSString::make("helper"), NSString::make("from").get());
    payload->setObject(NSNumber::make(std::int64_t{getpid()}), NSString::make("pid").get());
    say("sent " + a[1] + " " + (sendMessage(c, a[1], payload.get()) ? "1" : "0"));
  }

  std::map<std::string, objc::Id> centers_;
  std::uintptr_t observers_ = 0;
  int syncs_ = 0;
};

// Reads standard input; each line goes to the loop. End of input ends the loop.
void readCommands(Helper* helper) {
  std::string pending;
  char chunk[1024];
  MainRunLoop& loop = MainRunLoop::get();
  for (;;) {
    ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      loop.perform([helper, line] { helper->execute(line); });
    }
  }
  loop.stop();
}

}  // namespace

int main() {
  defineTargetClass();
  auto* helper = new Helper;  // outlives the reader thread, which is never joined
  std::thread(readCommands, helper).detach();
  MainRunLoop::get().run();
  return 0;
}
