#include "desktop/bridge/mpris/track_metadata.h"

namespace bridge::mpris {

namespace {

// Artists beyond these few are not shown by anything that shows a subtitle.
constexpr std::size_t kMaxArtists = 8;

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (name.empty()) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

void wrongType(Problems& problems, std::string_view key, const BusValue& value, std::string_view wanted) {
  problems.push_back(std::string(key) + " is of type '" + value.type() + "', not " + std::string(wanted));
}

}  // namespace

void takeMetadataEntry(std::string_view key, BusValue& value, TrackMetadata& track, Problems& problems) {
  if (key == "mpris:trackid") {
    if (auto path = value.objectPath())
      track.trackId = *path;
    else
      wrongType(problems, key, value, "an object path (o)");
  } else if (key == "xesam:title") {
    if (auto title = value.string())
      track.title = *title;
    else
      wrongType(problems, key, value, "a string (s)");
  } else if (key == "mpris:artUrl") {
    if (auto url = value.string())
      track.artUrl = *url;
    else
      wrongType(problems, key, value, "a string (s)");
  } else if (key == "xesam:albumArtist" || key == "xesam:artist") {
    auto names = value.strings(kMaxArtists);
    if (!names) return wrongType(problems, key, value, "a list of strings (as)");
    std::string text = joined(*names);
    if (!text.empty()) (key == "xesam:artist" ? track.artist : track.albumArtist) = std::move(text);
  }
}

std::optional<TrackMetadata> readTrackMetadata(sd_bus_message* m, Problems& problems) {
  TrackMetadata track;
  bool read = readDict(m, [&](std::string_view key, BusValue& value) {
    takeMetadataEntry(key, value, track, problems);
  });
  if (!read) return std::nullopt;
  return track;
}

}  // namespace bridge::mpris
