#include "platform/appsupport/server.h"

#include <cerrno>
#include <cstdint>
#include <exception>

#include "platform/appsupport/messaging_center.h"
#include "platform/appsupport/payload.h"
#include "platform/corefoundation/bus_deadline.h"
#include "platform/corefoundation/bus_sender.h"
#include "platform/corefoundation/run_loop.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace appsupport::detail {

namespace bus = corefoundation::bus;
using corefoundation::MainRunLoop;

namespace {

// The service starts once; it may wait for a slow daemon longer than a send does.
constexpr std::chrono::seconds kServeDeadline{2};

constexpr std::uint32_t kDoNotQueue = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
constexpr std::uint32_t kPrimaryOwner = 1;

[[noreturn]] void cannotServe(const std::string& name, const std::string& why) {
  objc::raise(objc::kInvalidArgumentException,
              "-[CPDistributedMessagingCenter runServerOnCurrentThread]: cannot serve \"" + name +
                  "\": " + why);
}

bus::MessagePtr daemonCall(sd_bus* bus, const char* member) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", member) < 0)
    return nullptr;
  return bus::MessagePtr(raw);
}

// The daemon's answer to RequestName, or the reason there is none.
std::string requestName(sd_bus* bus, const std::string& name) {
  bus::MessagePtr call = daemonCall(bus, "RequestName");
  if (!call || sd_bus_message_append(call.get(), "su", name.c_str(), kDoNotQueue) < 0)
    return "not a bus name";
  std::string outcome = "no answer from the bus";
  int r = bus::callBefore(bus, call.get(), bus::Clock::now() + kServeDeadline,
                          [&outcome](sd_bus_message* reply) {
                            std::uint32_t result = 0;
                            if (const sd_bus_error* e = sd_bus_message_get_error(reply))
                              outcome = e->message ? e->message : e->name;
                            else if (sd_bus_message_read(reply, "u", &result) < 0)
                              outcome = "unreadable answer from the bus";
                            else
                              outcome = result == kPrimaryOwner ? "" : "the name is taken";
                          });
  return r < 0 && r != -ETIMEDOUT ? "the bus connection failed" : outcome;
}

}  // namespace

const sd_bus_vtable* Server::vtable() {
  static const sd_bus_vtable table[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD(kMethod, "sa{sv}", "", onMessage, SD_BUS_VTABLE_METHOD_NO_REPLY),
      SD_BUS_VTABLE_END,
  };
  return table;
}

Server::Server(std::string name, std::shared_ptr<HandlerTable> handlers)
    : name_(std::move(name)), handlers_(std::move(handlers)) {}

std::shared_ptr<Server> Server::start(const std::string& name, std::shared_ptr<HandlerTable> handlers) {
  std::shared_ptr<Server> server(new Server(name, std::move(handlers)));
  server->bus_ = bus::openSessionBus();
  if (!server->bus_) cannotServe(name, "no bus");
  sd_bus* b = server->bus_.get();
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_object_vtable(b, &slot, kPath, kInterface, vtable(), server.get()) < 0)
    cannotServe(name, "cannot export the message method");
  server->object_.reset(slot);
  if (std::string why = requestName(b, name); !why.empty()) cannotServe(name, why);
  bus::nameTakenHere();
  MainRunLoop& loop = MainRunLoop::get();
  auto attach = [server] {
    sd_bus_attach_event(server->bus_.get(), static_cast<sd_event*>(MainRunLoop::get().eventLoop()),
                        SD_EVENT_PRIORITY_NORMAL);
  };
  if (loop.isLoopThread())
    attach();
  else
    loop.perform(attach);
  return server;
}

Server::~Server() {
  object_.reset();
  if (!bus_) return;
  // Released in so many words, so that the name is free when this returns; inside a
  // handler the connection is busy, and closing it releases the name soon after.
  if (bus::MessagePtr call = daemonCall(bus_.get(), "ReleaseName");
      call && sd_bus_message_append(call.get(), "s", name_.c_str()) >= 0)
    bus::callBefore(bus_.get(), call.get(), bus::Clock::now() + kSendDeadline, [](sd_bus_message*) {});
  sd_bus_detach_event(bus_.get());
}

int Server::onMessage(sd_bus_message* message, void* userdata, sd_bus_error*) noexcept {
  const char* name = nullptr;
  if (sd_bus_message_read(message, "s", &name) < 0 || !name) return 0;
  objc::Ref<NSDictionary> payload = readPayload(message);
  if (!payload) return 0;  // not a payload of ours: dropped, as an unhandled message is
  std::optional<Handler> handler = static_cast<Server*>(userdata)->handlers_->find(name);
  if (!handler) return 0;
  // The handler may stop the server: nothing of it is touched after the call.
  try {
    objc::Ref<NSString> messageName = NSString::make(name);
    objc::send(handler->target.get(), handler->selector, static_cast<id>(messageName.get()),
               static_cast<id>(payload.get()));
  } catch (const std::exception& e) {
    objc::fatal(std::string("uncaught exception in a messaging-center handler: ") + e.what());
  }
  return 0;
}

void retire(std::shared_ptr<Server> server) {
  MainRunLoop& loop = MainRunLoop::get();
  if (loop.isLoopThread())
    server.reset();
  else
    loop.perform([server = std::move(server)]() mutable { server.reset(); });
}

}  // namespace appsupport::detail
