/*
 * Sends D-Bus calls without blocking and hands each reply to a callback. The BusCall is its own
 * userdata and owns the slot, so destroying it cancels the call before sd-bus could reach a dead
 * object.
 */
#include "desktop/bridge/mpris/bus_call.h"

#include <string>

namespace bridge::mpris {

namespace {

std::chrono::milliseconds callDeadline = kCallDeadline;

}  // namespace

void setCallDeadline(std::chrono::milliseconds deadline) { callDeadline = deadline; }

std::unique_ptr<BusCall> BusCall::start(sd_bus* bus, sd_bus_message* call, Done done, int& error) {
  std::unique_ptr<BusCall> pending(new BusCall(std::move(done)));
  sd_bus_slot* slot = nullptr;
  auto usec = std::chrono::duration_cast<std::chrono::microseconds>(callDeadline).count();
  // sd-bus takes the timeout in microseconds: the default 5000 ms becomes 5000000. On failure
  // `pending` is destroyed and `done` never runs.
  error = sd_bus_call_async(bus, &slot, call, onReply, pending.get(), static_cast<std::uint64_t>(usec));
  if (error < 0) return nullptr;
  pending->slot_.reset(slot);
  return pending;
}

int BusCall::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  // `done` may drop this object: nothing of it is touched once `done` runs (sd-bus keeps
  // the slot alive until the callback returns).
  Done done = std::move(static_cast<BusCall*>(userdata)->done_);
  if (done) done(reply);
  return 0;
}

sim::BusMessagePtr newMethodCall(sd_bus* bus, const char* destination, const char* path,
                                 const char* interface, const char* member, int& error) {
  sd_bus_message* m = nullptr;
  error = sd_bus_message_new_method_call(bus, &m, destination, path, interface, member);
  return sim::BusMessagePtr(error < 0 ? nullptr : m);
}

std::string errorName(sd_bus_message* reply) {
  if (!sd_bus_message_is_method_error(reply, nullptr)) return {};
  const sd_bus_error* e = sd_bus_message_get_error(reply);
  // An error without a name still gives some text, because "" stands for a method return.
  return e && e->name ? e->name : "an error";
}

}  // namespace bridge::mpris
