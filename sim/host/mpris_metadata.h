// GetTracksMetadata, answered a slice of ids at a time: any client may name millions of
// ids in one call, and the main loop, which every other client and the host's own input
// wait on, is held no longer than one slice takes. A call whose ids fit in one slice is
// answered at once; a longer one goes on a slice at a time in turns of the loop in which
// nothing else waits, the calls in progress taking turns.
//
// Unknown ids are skipped, as the TrackList interface says. Each track is given once, where
// it is first asked for (the call names a set of tracks), so a reply holds at most the
// window. The metadata is of the window as the call found it. A client has at most
// kCallsPerClient calls in progress; one more is refused with LimitsExceeded.
//
// Lives on the main run loop: use it and destroy it there, before the connection.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include "common/bus_ptr.h"
#include "sim/host/mpris_window.h"

namespace host {

class MetadataAnswers {
public:
  static constexpr std::size_t kSlice = 4096;
  static constexpr std::size_t kCallsPerClient = 4;

  explicit MetadataAnswers(sd_event* loop) : loop_(loop) {}
  MetadataAnswers(const MetadataAnswers&) = delete;
  MetadataAnswers& operator=(const MetadataAnswers&) = delete;

  // Takes `call`, its argument not yet read, to answer from `window`; a negative errno
  // when it cannot, for sd-bus to answer with.
  int answer(sd_bus_message* call, const TrackWindow& window);

private:
  struct Call {
    sim::BusMessagePtr call, reply;
    TrackWindow window;
    std::vector<bool> given;  // by entry
    std::string sender;
  };

  // Reads up to kSlice ids of `c`; true when the call is done with (answered, or failed).
  static bool step(Call& c);
  bool scheduleTurn();
  static int onTurn(sd_event_source* source, void* userdata);

  sd_event* loop_;
  std::deque<Call> calls_;  // in progress, the next to go on first
  sim::EventSourcePtr turn_;
};

}  // namespace host
