/*
 * Bridges the platform's messaging center and the fan-out. Construction makes a handler object
 * that points at the fan-out, registers it for both messages and starts the server; each delivery
 * is then converted to plain values, checked, and passed on as a message or as not understood. The
 * handler and the ignored-message callback hold the fan-out by pointer or reference, so it must
 * outlive the binding.
 */
#include "desktop/listen/center_binding.h"

#include <string>

#include "desktop/listen/message_check.h"
#include "desktop/shared/command_line.h"
#include "desktop/shared/names.h"
#include "desktop/shared/session_bus.h"
#include "platform/appsupport/messaging_center.h"
#include "platform/appsupport/service_diagnostics.h"
#include "platform/foundation/foundation.h"
#include "platform/rocketbootstrap/rocketbootstrap.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace ctl {

namespace {

struct HandlerState {
  Fanout* fanout = nullptr;
};

constexpr const char* kHandlerClassName = "PelquinctlListener";
// Used both to add the method and to register for messages; the two must agree or deliveries would
// not find messageNamed.
constexpr const char* kHandlerSelector = "messageNamed:userInfo:";

Value numberValue(const NSNumber& number) {
  // Asked first, because a boolean would otherwise fall through to the last line and come out as
  // an integer.
  if (number.isBool()) return Value{number.boolValue()};
  if (std::holds_alternative<double>(number.value())) return Value{number.doubleValue()};
  return Value{number.longLongValue()};
}

// Entries in the dictionary's own order, which is its keys'.
Value entriesValue(const NSDictionary& dictionary) {
  Entries entries;
  entries.reserve(dictionary.entries().size());
  for (const auto& [key, entry] : dictionary.entries())
    entries.push_back(Entry{key, plainValue(entry.value)});
  return Value{std::move(entries)};
}

void messageNamed(id self, SEL, id name, id userInfo) {
  const NSString* nameText = asString(name);
  // A name that is no string becomes an empty one and is left to understand() to judge.
  std::string messageName = nameText ? nameText->str() : "";
  std::string sender = appsupport::senderOfCurrentMessage();
  Fanout& fanout = *objc::stateOf<HandlerState>(self)->fanout;
  auto understood = understand(messageName, plainValue(userInfo));
  if (auto* why = std::get_if<std::string>(&understood)) {
    fanout.notUnderstood(NotUnderstood{sender, messageName, *why});
    return;
  }
  Received& message = std::get<Received>(understood);
  message.sender = sender;
  fanout.take(std::move(message));
}

objc::Id makeHandler(Fanout& fanout) {
  Class cls = objc::defineClass<HandlerState>(kHandlerClassName);
  objc::addMethod(cls, sel_registerName(kHandlerSelector), messageNamed);
  objc::Id handler = class_createInstance(cls);
  // Set before serve() registers the handler, since messageNamed dereferences it without a check.
  objc::stateOf<HandlerState>(handler)->fanout = &fanout;
  return handler;
}

// Owns the center's name and registers for both messages; what reaches no handler goes
// to the fan-out as not understood.
objc::Id serve(id handler, Fanout& fanout, sd_bus* bus) {
  auto name = NSString::make(kServiceIdentifier);
  objc::Id center =
      objc::sendId(objc_getClass(appsupport::kClassName), sel_registerName("centerNamed:"), name.get());
  if (!center) throw ToolError("no messaging center class in this process");
  rocketbootstrap_distributedmessagingcenter_apply(center);
  // Set up, like the registrations below, before the server starts, so that the first delivery
  // already finds them.
  appsupport::reportIgnoredMessages(center, [&fanout](const appsupport::IgnoredMessage& ignored) {
    fanout.notUnderstood(NotUnderstood{ignored.sender, ignored.name, ignored.reason});
  });
  for (const auto& message : {registerAppMessage(), nextTrackMessage()})
    objc::send(center, sel_registerName("registerForMessageName:target:selector:"),
               NSString::make(message).get(), handler, sel_registerName(kHandlerSelector));
  try {
    objc::send(center, sel_registerName("runServerOnCurrentThread"));
  } catch (const objc::Exception& e) {
    // The failure alone does not say why, so the bus is asked for the name's owner: a pid means
    // NameTaken, and anything else is a plain ToolError with the exception's text.
    if (auto pid = ownerPid(bus, std::string(kServiceIdentifier)))
      throw NameTaken("another service owns " + std::string(kServiceIdentifier) + " (pid " +
                      std::to_string(*pid) + ")");
    throw ToolError("cannot serve " + std::string(kServiceIdentifier) + ": " + e.what());
  }
  return center;
}

}  // namespace

// Containers are converted recursively, so an unknown object deep in a payload becomes its class's
// name and the rest is kept. Null gives an empty Value.
Value plainValue(id object) {
  if (!object) return Value{};
  if (const NSString* s = asString(object)) return Value{s->str()};
  if (const NSNumber* n = asNumber(object)) return numberValue(*n);
  if (const NSData* d = asData(object)) return Value{Bytes(d->bytes().begin(), d->bytes().end())};
  if (const NSDictionary* d = asDictionary(object)) return entriesValue(*d);
  if (const NSArray* a = asArray(object)) {
    Items items;
    for (const auto& item : a->items()) items.push_back(plainValue(item));
    return Value{std::move(items)};
  }
  return Value{OtherObject{class_getName(object->isa)}};
}

// handler_ is declared before center_, so it exists when serve() registers it.
CenterBinding::CenterBinding(Fanout& fanout, sd_bus* bus)
    : handler_(makeHandler(fanout)), center_(serve(handler_.get(), fanout, bus)) {}

void CenterBinding::stop() {
  if (!center_) return;
  objc::send(center_, sel_registerName("stopServer"));
  // Clearing it makes a second call return early: listen() stops the binding itself, and the
  // destructor calls stop() again.
  center_ = objc::Id();
}

}  // namespace ctl
