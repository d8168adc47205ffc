#include "platform/appsupport/server.h"

#include <cerrno>
#include <cstdint>
#include <exception>

#include "platform/appsupport/messaging_center.h"
#include "platform/appsupport/payload.h"
#include "platform/appsupport/service_diagnostics.h"
#include "platform/appsupport/unreadable_message.h"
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

// Without this flag the daemon would queue the connection behind the present owner; with it, a
// taken name is refused at once.
constexpr std::uint32_t kDoNotQueue = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
constexpr std::uint32_t kPrimaryOwner = 1;
// Name and dictionary run together, as D-Bus writes an argument list. The method table and the
// filter share these constants, so the filter reports just what the table refuses.
constexpr const char* kPayloadSignature = "sa{sv}";
constexpr const char* kBytesSignature = "aya(ayv)";

// The sender of the message whose handler runs now, on the loop thread.
thread_local const char* currentSender = nullptr;

[[noreturn]] void cannotServe(const std::string& name, const std::string& why) {
  objc::raise(objc::kInvalidArgumentException,
              "-[CPDistributedMessagingCenter runServerOnCurrentThread]: cannot serve \"" + name +
                  "\": " + why);
}

// Null when the message cannot be built, which each caller checks before appending to it.
bus::MessagePtr daemonCall(sd_bus* bus, const char* member) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", member) < 0)
    return nullptr;
  return bus::MessagePtr(raw);
}

// Who holds `name`, as "the name is taken (by pid N)" when the daemon says.
std::string takenBy(sd_bus* bus, const std::string& name) {
  // The plain answer stands unless the pid arrives, so a late reply, or an owner that has gone
  // meanwhile, costs only the detail.
  std::string taken = "the name is taken";
  bus::MessagePtr call = daemonCall(bus, "GetConnectionUnixProcessID");
  if (!call || sd_bus_message_append(call.get(), "s", name.c_str()) < 0) return taken;
  bus::callBefore(bus, call.get(), bus::Clock::now() + kSendDeadline, [&taken](sd_bus_message* reply) {
    std::uint32_t pid = 0;
    if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "u", &pid) > 0)
      taken += " (by pid " + std::to_string(pid) + ")";
  });
  return taken;
}

// The daemon's answer to RequestName, or the reason there is none.
std::string requestName(sd_bus* bus, const std::string& name) {
  // An empty result means the name is now owned; any other text is the reason it is not.
  bus::MessagePtr call = daemonCall(bus, "RequestName");
  if (!call || sd_bus_message_append(call.get(), "su", name.c_str(), kDoNotQueue) < 0)
    return "not a bus name";
  // Stays in place if the callback never runs, which is why a timeout is not treated below as a
  // failed connection.
  std::string outcome = "no answer from the bus";
  int r =
      bus::callBefore(bus, call.get(), bus::Clock::now() + kServeDeadline, [&outcome](sd_bus_message* reply) {
        std::uint32_t result = 0;
        if (const sd_bus_error* e = sd_bus_message_get_error(reply))
          outcome = e->message ? e->message : e->name;
        else if (sd_bus_message_read(reply, "u", &result) < 0)
          outcome = "unreadable answer from the bus";
        else
          outcome = result == kPrimaryOwner ? "" : "the name is taken";
      });
  if (r < 0 && r != -ETIMEDOUT) return "the bus connection failed";
  // The text doubles as a marker and must match the one set in the callback, or the owner's pid is
  // not looked up.
  return outcome == "the name is taken" ? takenBy(bus, name) : outcome;
}

// The message's name for a report, when its body starts with one as a string.
std::string nameForReport(sd_bus_message* message) {
  const char* name = nullptr;
  // readMessage has already moved the read position, so reading starts over from the top. A name
  // sent as bytes fails the string read and is reported as empty.
  if (sd_bus_message_rewind(message, true) < 0 || sd_bus_message_read(message, "s", &name) < 0 || !name)
    return "";
  return name;
}

}  // namespace

const sd_bus_vtable* Server::vtable() {
  // Static because sd-bus keeps a pointer to the table. Both methods share onMessage, since
  // readMessage tells the two forms apart from the body.
  static const sd_bus_vtable table[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD(kMethod, kPayloadSignature, "a{sv}", onMessage, SD_BUS_VTABLE_METHOD_NO_REPLY),
      SD_BUS_METHOD(kBytesMethod, kBytesSignature, "a{sv}", onMessage, SD_BUS_VTABLE_METHOD_NO_REPLY),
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
  if (sd_bus_add_filter(b, &slot, onAnyMessage, server.get()) < 0)
    cannotServe(name, "cannot watch for calls");
  server->filter_.reset(slot);
  if (std::string why = requestName(b, name); !why.empty()) cannotServe(name, why);
  bus::nameTakenHere();
  MainRunLoop& loop = MainRunLoop::get();
  auto attach = [server] {
    sd_bus_attach_event(server->bus_.get(), static_cast<sd_event*>(MainRunLoop::get().eventLoop()),
                        SD_EVENT_PRIORITY_NORMAL);
  };
  loop.runOrPerform(attach);
  return server;
}

Server::~Server() {
  // The callbacks go first, so none can reach a half-destroyed server while the release below
  // waits for its reply.
  filter_.reset();
  object_.reset();
  if (!bus_) return;
  // Released in so many words, so that the name is free when this returns; inside a
  // handler the connection is busy, and closing it releases the name soon after.
  if (bus::MessagePtr call = daemonCall(bus_.get(), "ReleaseName");
      call && sd_bus_message_append(call.get(), "s", name_.c_str()) >= 0)
    bus::callBefore(bus_.get(), call.get(), bus::Clock::now() + kSendDeadline, [](sd_bus_message*) {});
  sd_bus_detach_event(bus_.get());
}

void Server::ignored(sd_bus_message* message, std::string name, std::string reason) const noexcept {
  IgnoredMessageHandler onIgnored = handlers_->ignoredHandler();
  if (!onIgnored) return;
  const char* sender = sd_bus_message_get_sender(message);
  // Called from sd-bus, whose C frames an exception must not cross. Exceptions not derived from
  // std::exception meet noexcept and terminate.
  try {
    onIgnored(IgnoredMessage{sender ? sender : "", std::move(name), std::move(reason)});
  } catch (const std::exception& e) {
    objc::fatal(std::string("uncaught exception in a messaging-center report: ") + e.what());
  }
}

// The method table answers these calls with an error (when one is awaited) and never
// reaches onMessage; they are reported here, and left to it.
int Server::onAnyMessage(sd_bus_message* message, void* userdata, sd_bus_error*) noexcept {
  const char* path = sd_bus_message_get_path(message);
  // The null member matches any method of the interface, so unknown ones are caught as well. Calls
  // on other interfaces or paths pass unreported.
  if (!sd_bus_message_is_method_call(message, kInterface, nullptr) || !path ||
      std::string_view(path) != kPath)
    return 0;
  auto* server = static_cast<Server*>(userdata);
  const char* memberName = sd_bus_message_get_member(message);
  std::string_view member = memberName ? memberName : "";
  const char* signature = member == kMethod        ? kPayloadSignature
                          : member == kBytesMethod ? kBytesSignature
                                                   : nullptr;
  // Null stands for an unknown method. A known one called with other arguments, say Message with
  // only "s", is reported with both signatures.
  if (!signature)
    server->ignored(message, "",
                    std::string("a call of method \"") + std::string(member) + "\", not " + kMethod + " or " +
                        kBytesMethod);
  else if (!sd_bus_message_has_signature(message, signature))
    server->ignored(message, "",
                    std::string("arguments of signature \"") + sd_bus_message_get_signature(message, 1) +
                        "\", not \"" + signature + "\"");
  return 0;
}

// Returns 1 whatever becomes of the message: 0 would send the caller "unknown method".
int Server::onMessage(sd_bus_message* message, void* userdata, sd_bus_error* error) noexcept {
  auto* server = static_cast<Server*>(userdata);
  std::optional<ReceivedMessage> received = readMessage(message);
  if (!received) {
    std::string why = unreadableReason(message);
    server->ignored(message, nameForReport(message), why);
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, why.c_str());
  }
  // Answered before the handler runs: the handler may stop the server.
  if (sd_bus_message_get_expect_reply(message)) sd_bus_reply_method_return(message, "a{sv}", 0);
  std::optional<Handler> handler = server->handlers_->find(received->name);
  if (!handler) {
    server->ignored(message, received->name, "no handler for this message name");
    return 1;
  }
  // Nothing of the server is touched after the call.
  try {
    objc::Ref<NSString> messageName = NSString::make(received->name);
    currentSender = sd_bus_message_get_sender(message);
    objc::send(handler->target.get(), handler->selector, static_cast<id>(messageName.get()),
               static_cast<id>(received->payload.get()));
    currentSender = nullptr;
  } catch (const std::exception& e) {
    objc::fatal(std::string("uncaught exception in a messaging-center handler: ") + e.what());
  }
  return 1;
}

void retire(std::shared_ptr<Server> server) {
  MainRunLoop::get().runOrPerform([server = std::move(server)]() mutable { server.reset(); });
}

}  // namespace appsupport::detail

namespace appsupport {

// Empty outside a handler call and on any thread but the one running the handler.
std::string senderOfCurrentMessage() { return detail::currentSender ? detail::currentSender : ""; }

}  // namespace appsupport
