/*
 * Turns a GetAll reply into the current track's id, the loop mode and shuffle, one dictionary
 * entry at a time. An entry of the wrong type adds a problem line and leaves the default in place;
 * keys not named here are passed over.
 */
#include "desktop/bridge/mpris/player_properties.h"

namespace bridge::mpris {

namespace {

std::optional<Loop> loopNamed(const std::string& name) {
  if (name == "None") return Loop::None;
  if (name == "Track") return Loop::Track;
  if (name == "Playlist") return Loop::Playlist;
  return std::nullopt;
}

void take(std::string_view key, BusValue& value, PlayerProperties& properties, Problems& problems) {
  if (key == "Metadata") {
    TrackMetadata track;
    bool read = value.dict([&](std::string_view k, BusValue& v) {
      // The rest of the current track's metadata is not looked at, so a badly typed title there
      // earns no line.
      if (k == "mpris:trackid") takeMetadataEntry(k, v, track, problems);
    });
    if (!read) problems.push_back("Metadata is of type '" + value.type() + "', not a map (a{sv})");
    properties.currentTrack = track.trackId;
  } else if (key == "LoopStatus") {
    // No string at all is a wrong type; a string such as "playlist" is a wrong value, as case
    // counts. Each has its own line, and loop stays None.
    auto name = value.string();
    auto loop = name ? loopNamed(*name) : std::nullopt;
    if (loop)
      properties.loop = *loop;
    else if (name)
      problems.emplace_back("LoopStatus is none of None, Track and Playlist: taken as None");
    else
      problems.push_back("LoopStatus is of type '" + value.type() + "', not a string (s): taken as None");
  } else if (key == "Shuffle") {
    if (auto shuffle = value.boolean())
      properties.shuffle = *shuffle;
    else
      problems.push_back("Shuffle is of type '" + value.type() + "', not a boolean (b): taken as off");
  }
}

}  // namespace

std::optional<PlayerProperties> readPlayerProperties(sd_bus_message* m, Problems& problems) {
  PlayerProperties properties;
  bool read =
      readDict(m, [&](std::string_view key, BusValue& value) { take(key, value, properties, problems); });
  if (!read) return std::nullopt;
  return properties;
}

}  // namespace bridge::mpris
