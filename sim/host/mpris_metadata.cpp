/*
 * Builds each reply in steps over a Call, which holds the message, the half-built reply and the
 * window. answer() sets it up and takes the first step; a call left unfinished joins calls_, where
 * onTurn() moves the front one on by a step and puts it at the back if ids remain. Failures during
 * the set-up return to sd-bus as a negative errno, while step() sends its own error reply, as it
 * also runs after the handler has returned.
 */
#include "sim/host/mpris_metadata.h"

#include <algorithm>

namespace host {

namespace {

// Said to the caller: its reply can no longer be made.
void fail(sd_bus_message* call, int error) { sd_bus_reply_method_errno(call, error, nullptr); }

}  // namespace

int MetadataAnswers::answer(sd_bus_message* call, const TrackWindow& window) {
  const char* sender = sd_bus_message_get_sender(call);
  std::string client = sender ? sender : "";
  auto inProgress =
      std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.sender == client; });
  if (static_cast<std::size_t>(inProgress) >= kCallsPerClient)
    return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_LIMITS_EXCEEDED,
                                      "at most %zu GetTracksMetadata calls of one client at a time",
                                      kCallsPerClient);
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  // The extra reference keeps the call readable after the handler returns, and the window is a
  // copy, so later changes to the caller's do not reach this reply.
  Call c{sim::BusMessagePtr(sd_bus_message_ref(call)), sim::BusMessagePtr(reply), window,
         std::vector<bool>(window.entries.size()), std::move(client)};
  if ((r = sd_bus_message_enter_container(call, 'a', "o")) < 0) return r;
  if ((r = sd_bus_message_open_container(reply, 'a', "a{sv}")) < 0) return r;
  // Done covers failure too: step() has then tried to send the error itself, so the result is 1
  // either way.
  if (step(c)) return 1;
  if (!scheduleTurn()) return -ENOMEM;
  calls_.push_back(std::move(c));
  return 1;
}

bool MetadataAnswers::step(Call& c) {
  sd_bus_message* call = c.call.get();
  sd_bus_message* reply = c.reply.get();
  const char* path = nullptr;
  int more = 1, r = 0;
  for (std::size_t read = 0; read < kSlice && r >= 0; ++read) {
    if ((more = sd_bus_message_read(call, "o", &path)) <= 0) break;
    std::int64_t index = c.window.indexOf(path);
    if (index < 0) continue;
    auto offset = static_cast<std::size_t>(index - c.window.first);
    if (c.given[offset]) continue;
    c.given[offset] = true;
    r = appendMetadata(reply, c.window.entries[offset].track.get());
  }
  if (more < 0) r = more;
  // A full slice does not look for the end: a call of exactly 4096 ids takes one more step, which
  // reads none and sends the reply.
  if (r >= 0 && more > 0) return false;
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  if (r < 0) fail(call, r);
  return true;
}

// One slice a turn, and only a turn in which nothing else is pending: at the idle
// priority, the source never goes before a call, a line of input or a timer.
bool MetadataAnswers::scheduleTurn() {
  if (!turn_) {
    sd_event_source* raw = nullptr;
    if (sd_event_add_defer(loop_, &raw, onTurn, this) < 0) return false;
    turn_.reset(raw);
    if (sd_event_source_set_priority(raw, SD_EVENT_PRIORITY_IDLE) < 0) return false;
  }
  return sd_event_source_set_enabled(turn_.get(), SD_EVENT_ON) >= 0;
}

int MetadataAnswers::onTurn(sd_event_source* source, void* userdata) {
  auto& self = *static_cast<MetadataAnswers*>(userdata);
  if (!self.calls_.empty()) {
    Call c = std::move(self.calls_.front());
    self.calls_.pop_front();
    if (!step(c)) self.calls_.push_back(std::move(c));
  }
  // Left on, the source would fire in every idle turn and keep the loop from sleeping;
  // scheduleTurn() switches it on again.
  if (self.calls_.empty()) sd_event_source_set_enabled(source, SD_EVENT_OFF);
  return 0;
}

}  // namespace host
