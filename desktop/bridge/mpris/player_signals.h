// The signals that may change what a player has next: PropertiesChanged of Metadata,
// LoopStatus, Shuffle and Tracks, and the TrackList interface's own signals, taken only
// from the connection that owns the player's name now. Anyone may send a signal (even
// straight to the bridge, past the bus's matching), so the sender is checked too.
//
// VLC 3 sends TrackAdded and TrackRemoved under a misspelt interface; they are not
// followed, its PropertiesChanged of Tracks tells the same.
#pragma once

#include <functional>
#include <string>

#include <systemd/sd-bus.h>

#include "common/bus_ptr.h"

namespace bridge::mpris {

inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
inline constexpr const char* kTrackListInterface = "org.mpris.MediaPlayer2.TrackList";

class PlayerSignals {
public:
  // `changed` runs for each signal that may change the next track. A watch the bus
  // refuses is one `failed` line; the player is then read only when asked.
  PlayerSignals(sd_bus* bus, std::string owner, std::function<void()> changed,
                std::function<void(const std::string&)> failed);
  PlayerSignals(const PlayerSignals&) = delete;
  PlayerSignals& operator=(const PlayerSignals&) = delete;

private:
  static int onProperties(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int onTrackList(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int onInstalled(sd_bus_message* reply, void* userdata, sd_bus_error* error);
  bool fromOwner(sd_bus_message* m) const;
  void watch(const std::string& rule, sd_bus_message_handler_t handler, sim::BusSlotPtr& slot);

  std::string owner_;
  std::function<void()> changed_;
  std::function<void(const std::string&)> failed_;
  sim::BusSlotPtr properties_, trackList_;
};

}  // namespace bridge::mpris
