#include "desktop/listen/listener_endpoint.h"

#include <poll.h>

#include <algorithm>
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

// Each answer is copied on the loop: large ones are paced, so that however many calls
// come the loop spends a small share of its time on them (16 MiB every 62 ms).
constexpr double kAnswerBytesPerSecond = 256.0 * 1024 * 1024;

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
  answerWaiting();
  bool writing = sd_bus_get_events(bus_.get()) & POLLOUT;
  if (retry_ || (!writing && turns_.empty())) return;
  double wait =
      std::max(kWriteRetrySeconds,
               std::chrono::duration<double>(nextAnswer_ - std::chrono::steady_clock::now()).count());
  retry_ = MainRunLoop::get().addTimer(writing ? kWriteRetrySeconds : wait, 0, [this] {
    retry_.reset();
    process();
  });
}

void ListenerEndpoint::answerWaiting() {
  std::uint64_t unwritten = 0;
  while (!turns_.empty() && std::chrono::steady_clock::now() >= nextAnswer_ &&
         sd_bus_get_n_queued_write(bus_.get(), &unwritten) >= 0 && unwritten == 0) {
    std::string caller = std::move(turns_.front());
    turns_.pop_front();
    auto it = waiting_.find(caller);
    Call call = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty())
      waiting_.erase(it);
    else
      turns_.push_back(std::move(caller));
    answer(call.get());
  }
}

// The answer is written straight into the reply, which takes it whole, cut to what a
// daemon takes (status_book.h); should the reply still be refused, the caller hears why
// and the connection lives on.
void ListenerEndpoint::answer(sd_bus_message* call) {
  sd_bus_message* made = nullptr;
  int r = sd_bus_message_new_method_return(call, &made);
  Call reply(made);
  std::size_t size = 0;
  if (r >= 0) {
    try {
      auto rendering = status_();
      auto now = std::chrono::system_clock::now();
      size = rendering->size(now);
      char* space = nullptr;
      r = sd_bus_message_append_string_space(reply.get(), size, &space);
      if (r >= 0) StatusRendering::Reader(rendering, now).read(space, size);
    } catch (const std::exception&) {
      r = -ENOMEM;
    }
  }
  if (r >= 0) r = sd_bus_send(bus_.get(), reply.get(), nullptr);
  if (r < 0) {
    sd_bus_reply_method_errorf(call, SD_BUS_ERROR_LIMITS_EXCEEDED, "the answer cannot be sent: %s",
                               std::strerror(-r));
    return;
  }
  nextAnswer_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(size) / kAnswerBytesPerSecond));
}

int ListenerEndpoint::onStatus(sd_bus_message* call, void* userdata, sd_bus_error*) noexcept {
  auto* endpoint = static_cast<ListenerEndpoint*>(userdata);
  const char* sender = sd_bus_message_get_sender(call);
  try {
    std::string caller = sender ? sender : "";
    auto& calls = endpoint->waiting_[caller];
    if (calls.size() >= kWaitingPerClient)
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_LIMITS_EXCEEDED,
                                        "%zu Status calls of this client wait for their answers already",
                                        kWaitingPerClient);
    if (calls.empty()) endpoint->turns_.push_back(caller);
    calls.emplace_back(sd_bus_message_ref(call));
  } catch (const std::exception&) {
    return -ENOMEM;
  }
  return 1;
}

}  // namespace ctl
