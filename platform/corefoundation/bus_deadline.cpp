#include "platform/corefoundation/bus_deadline.h"

#include <cerrno>
#include <cstdint>

namespace corefoundation::bus {

namespace {

// Microseconds left until `deadline`; 0 once it has passed.
std::uint64_t usecUntil(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<std::uint64_t>(left.count()) : 0;
}

// Processes `bus` until `done` holds. Waits in sd_bus_wait, never past the deadline.
template <class Done>
int processUntil(sd_bus* bus, Deadline deadline, Done&& done) {
  for (;;) {
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return r;
    if (int d = done(); d != 0) return d < 0 ? d : 0;
    if (r > 0) continue;  // more may be ready at once
    std::uint64_t usec = usecUntil(deadline);
    if (usec == 0) return -ETIMEDOUT;
    r = sd_bus_wait(bus, usec);
    if (r < 0) return r;
  }
}

struct PendingReply {
  const std::function<void(sd_bus_message*)>* onReply;
  bool done = false;
};

int replyArrived(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* pending = static_cast<PendingReply*>(userdata);
  pending->done = true;
  (*pending->onReply)(reply);
  return 0;
}

}  // namespace

int callBefore(sd_bus* bus, sd_bus_message* call, Deadline deadline,
               const std::function<void(sd_bus_message*)>& onReply) {
  std::uint64_t usec = usecUntil(deadline);
  if (usec == 0) return -ETIMEDOUT;
  PendingReply pending{&onReply};
  sd_bus_slot* raw = nullptr;
  int r = sd_bus_call_async(bus, &raw, call, replyArrived, &pending, usec);
  if (r < 0) return r;
  SlotPtr slot(raw);  // dropping it unhooks the callback should the deadline pass first
  return processUntil(bus, deadline, [&pending] { return pending.done ? 1 : 0; });
}

}  // namespace corefoundation::bus
