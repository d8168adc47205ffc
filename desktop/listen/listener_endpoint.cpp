#include "desktop/listen/listener_endpoint.h"

#include <poll.h>

#include <cstring>

#include "desktop/shared/command_line.h"
#include "desktop/shared/names.h"

namespace ctl {

namespace {

using corefoundation::MainRunLoop;

// A reply too large for the socket at once waits in the connection: it is written on a
// later turn, as the descriptor is watched for reading only. A 16 MiB answer takes some
// hundred turns of what a socket holds.
constexpr double kWriteRetrySeconds = 0.001;

const sd_bus_vtable* listenerVtable(sd_bus_message_handler_t onStatus) {
  static const sd_bus_vtable table[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD(kStatusMethod, "", "s", onStatus, 0),
      SD_BUS_VTABLE_END,
  };
  return table;
}

}  // namespace

ListenerEndpoint::ListenerEndpoint(sim::BusPtr bus, Status status, std::function<void()> onGone)
    : bus_(std::move(bus)), status_(std::move(status)), onGone_(std::move(onGone)) {
  sd_bus_slot* object = nullptr;
  if (sd_bus_add_object_vtable(bus_.get(), &object, kListenerPath, kListenerInterface,
                               listenerVtable(onStatus), this) < 0)
    throw ToolError("cannot export " + std::string(kListenerPath));
  object_.reset(object);
  if (int r = sd_bus_request_name(bus_.get(), listenerBusName().c_str(), 0); r < 0) {
    auto pid = r == -EEXIST ? ownerPid(bus_.get(), listenerBusName()) : std::nullopt;
    if (pid)
      throw NameTaken("another service owns " + listenerBusName() + " (pid " + std::to_string(*pid) + ")");
    throw ToolError("cannot own " + listenerBusName() + ": " + std::strerror(-r));
  }
  watch_ = MainRunLoop::get().watchReadable(sd_bus_get_fd(bus_.get()), [this] { process(); });
  if (!watch_) throw ToolError("cannot watch the bus connection");
  // What came with the name's answer is read already: the descriptor will not say so.
  MainRunLoop::get().perform([this] { process(); });
}

ListenerEndpoint::~ListenerEndpoint() {
  if (retry_) MainRunLoop::get().cancelTimer(*retry_);
  watch_ = {};
}

void ListenerEndpoint::process() {
  if (!watch_) return;
  int r = 0;
  while ((r = sd_bus_process(bus_.get(), nullptr)) > 0) {
  }
  if (r < 0 || sd_bus_is_open(bus_.get()) <= 0) {
    watch_ = {};
    onGone_();
    return;
  }
  if (!retry_ && (sd_bus_get_events(bus_.get()) & POLLOUT))
    retry_ = MainRunLoop::get().addTimer(kWriteRetrySeconds, 0, [this] {
      retry_.reset();
      process();
    });
}

int ListenerEndpoint::onStatus(sd_bus_message* call, void* userdata, sd_bus_error*) noexcept {
  auto* endpoint = static_cast<ListenerEndpoint*>(userdata);
  std::string answer;
  try {
    answer = endpoint->status_()->text(std::chrono::system_clock::now());
  } catch (const std::exception&) {
    return -ENOMEM;
  }
  // The answer is cut to what a daemon takes (status_book.h); should the reply still be
  // refused, the caller hears why and the connection lives on.
  if (int r = sd_bus_reply_method_return(call, "s", answer.c_str()); r < 0)
    return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_LIMITS_EXCEEDED, "the answer cannot be sent: %s",
                                      std::strerror(-r));
  return 1;
}

}  // namespace ctl
