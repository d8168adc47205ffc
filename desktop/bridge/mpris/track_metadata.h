// What the bridge takes of an MPRIS metadata map (a{sv}): the track id, the title, the
// album artist (else the artist) and the cover's URL. A value of the wrong type is left
// out, with a line saying so.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bridge/mpris/bus_values.h"

namespace bridge::mpris {

struct TrackMetadata {
  std::optional<std::string> trackId{};  // an object path, as the bus checked it
  std::optional<std::string> title{}, albumArtist{}, artist{}, artUrl{};
  bool operator==(const TrackMetadata&) const = default;

  // What the service shows under the title: the album artist, else the artist.
  const std::optional<std::string>& subtitle() const { return albumArtist ? albumArtist : artist; }
};

// Lines about values a player sent that were not what MPRIS says they are.
using Problems = std::vector<std::string>;

// One entry of a metadata map into `track`.
void takeMetadataEntry(std::string_view key, BusValue& value, TrackMetadata& track, Problems& problems);

// A metadata map at the message's position (a GetTracksMetadata entry), or nothing when
// none is there.
std::optional<TrackMetadata> readTrackMetadata(sd_bus_message* m, Problems& problems);

}  // namespace bridge::mpris
