// The CPDistributedMessagingCenter class: its state and the methods dispatch reaches.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/appsupport/handlers.h"
#include "platform/appsupport/messaging_center.h"
#include "platform/appsupport/payload.h"
#include "platform/appsupport/sandbox_route.h"
#include "platform/appsupport/server.h"
#include "platform/appsupport/service_diagnostics.h"
#include "platform/corefoundation/bus_sender.h"
#include "platform/foundation/sandbox.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace appsupport::detail {

namespace bus = corefoundation::bus;

namespace {

struct CenterState {
  std::string name;                 // written once, by centerNamed:
  std::atomic<bool> routed{false};  // RocketBootstrap applied
  std::mutex lock;
  // Made when a handler is registered or the center serves: a handle that only sends,
  // as the library makes one for every send, never needs one.
  std::shared_ptr<HandlerTable> handlers;  // lock
  std::shared_ptr<Server> server;          // lock

  ~CenterState() {
    if (server) retire(std::move(server));
  }
};

CenterState& stateOf(id self) {
  CenterState* state = objc::stateOf<CenterState>(self);
  if (!state) objc::fatal("a CPDistributedMessagingCenter method sent to another object");
  return *state;
}

[[noreturn]] void invalid(const char* method, const std::string& why) {
  objc::raise(objc::kInvalidArgumentException,
              std::string("-[CPDistributedMessagingCenter ") + method + "]: " + why);
}

objc::Id centerNamed(id cls, SEL, id name) {
  const NSString* text = asString(name);
  if (!text) return nullptr;
  objc::Id center = class_createInstance(static_cast<Class>(cls));
  stateOf(center).name = text->str();
  return center;
}

// Whether a message may have the bus start the service that should own its name: yes.
// With a session service file for the name, the daemon starts its program and holds the
// message until the name is owned, so that nothing sent before the service runs is lost.
// The send still answers NO (nobody served the name when it went) and waits no longer
// than without: the daemon takes the message at once.
constexpr bool kMayStartTheService = true;

bus::MessagePtr makeMessage(sd_bus* bus, const std::string& center, const std::string& message,
                            const NSDictionary* payload) {
  sd_bus_message* raw = nullptr;
  bool asBytes = travelsAsBytes(message, payload);
  if (sd_bus_message_new_method_call(bus, &raw, center.c_str(), kPath, kInterface,
                                     asBytes ? kBytesMethod : kMethod) < 0)
    return nullptr;
  bus::MessagePtr call(raw);
  if (sd_bus_message_set_expect_reply(call.get(), 0) < 0 ||
      sd_bus_message_set_auto_start(call.get(), kMayStartTheService ? 1 : 0) < 0 ||
      appendMessage(call.get(), message, payload, asBytes) < 0)
    return nullptr;
  return call;
}

bool sendMessage(id self, SEL, id name, id userInfo) {
  const char* method = "sendMessageName:userInfo:";
  const NSString* message = asString(name);
  if (!message) invalid(method, "message name is not a string");
  const NSDictionary* payload = asDictionary(userInfo);
  if (userInfo && !payload) invalid(method, "userInfo is not a dictionary");
  if (auto why = unconvertiblePayload(payload)) invalid(method, *why);
  CenterState& state = stateOf(self);
  // In the sandbox the lookup of a custom service name is denied: dropped, silently.
  if (foundation::inAppSandbox() && !state.routed.load(std::memory_order_acquire)) return false;
  std::string text = message->str();
  // One reference captured, so the maker fits in the std::function without an allocation.
  struct Outgoing {
    const std::string& center;
    const std::string& message;
    const NSDictionary* payload;
  } outgoing{state.name, text, payload};
  return bus::sendBefore(
      bus::Clock::now() + kSendDeadline,
      [&outgoing](sd_bus* bus) {
        return makeMessage(bus, outgoing.center, outgoing.message, outgoing.payload);
      },
      state.name.c_str());
}

// Locking: the center's lock held.
const std::shared_ptr<HandlerTable>& handlers_nolock(CenterState& state) {
  if (!state.handlers) state.handlers = std::make_shared<HandlerTable>();
  return state.handlers;
}

// Locking: takes the center's lock, across the bounded wait for the name.
void runServer(id self, SEL) {
  CenterState& state = stateOf(self);
  std::unique_lock guard(state.lock);
  if (state.server) {
    guard.unlock();
    invalid("runServerOnCurrentThread", "the center \"" + state.name + "\" already serves");
  }
  state.server = Server::start(state.name, handlers_nolock(state));
}

// Locking: takes the center's lock for the table; the table locks itself.
void registerHandler(id self, SEL, id name, id target, SEL selector) {
  const NSString* message = asString(name);
  if (!message || !target || !selector)
    invalid("registerForMessageName:target:selector:", "message name, target and selector are required");
  CenterState& state = stateOf(self);
  std::shared_ptr<HandlerTable> handlers;
  {
    std::lock_guard guard(state.lock);
    handlers = handlers_nolock(state);
  }
  handlers->set(message->str(), Handler{objc::Id(target), selector});
}

// Locking: takes the center's lock; the server goes outside it.
void stopServer(id self, SEL) {
  CenterState& state = stateOf(self);
  std::shared_ptr<Server> server;
  {
    std::lock_guard guard(state.lock);
    server = std::move(state.server);
  }
  if (server) retire(std::move(server));
}

__attribute__((constructor)) void registerCenterClass() {
  Class centerClass = objc::defineClass<CenterState>(kClassName);
  if (!centerClass) return;
  objc::addClassMethod(centerClass, sel_registerName("centerNamed:"), centerNamed);
  objc::addMethod(centerClass, sel_registerName("sendMessageName:userInfo:"), sendMessage);
  objc::addMethod(centerClass, sel_registerName("runServerOnCurrentThread"), runServer);
  objc::addMethod(centerClass, sel_registerName("registerForMessageName:target:selector:"), registerHandler);
  objc::addMethod(centerClass, sel_registerName("stopServer"), stopServer);
}

}  // namespace

void routeAroundSandbox(id center) noexcept {
  if (CenterState* state = objc::stateOf<CenterState>(center))
    state->routed.store(true, std::memory_order_release);
}

}  // namespace appsupport::detail

namespace appsupport {

// Locking: takes the center's lock for the table; the table locks itself.
void reportIgnoredMessages(id center, IgnoredMessageHandler onIgnored) {
  auto* state = objc::stateOf<detail::CenterState>(center);
  if (!state) return;
  std::shared_ptr<detail::HandlerTable> handlers;
  {
    std::lock_guard guard(state->lock);
    handlers = detail::handlers_nolock(*state);
  }
  handlers->setIgnoredHandler(std::move(onIgnored));
}

}  // namespace appsupport
