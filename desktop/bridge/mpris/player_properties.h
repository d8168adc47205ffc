// What the bridge takes of a player's org.mpris.MediaPlayer2.Player properties (a
// GetAll reply): the current track's id, LoopStatus and Shuffle. Missing or of the
// wrong type: no current track, no loop, no shuffle, with a line for the wrong type.
#pragma once

#include <optional>
#include <string>

#include <systemd/sd-bus.h>

#include "desktop/bridge/mpris/next_track.h"
#include "desktop/bridge/mpris/track_metadata.h"

namespace bridge::mpris {

struct PlayerProperties {
  std::optional<std::string> currentTrack;
  Loop loop = Loop::None;
  bool shuffle = false;
};

// The properties in a{sv} at the message's position; nothing when none is there.
std::optional<PlayerProperties> readPlayerProperties(sd_bus_message* m, Problems& problems);

}  // namespace bridge::mpris
