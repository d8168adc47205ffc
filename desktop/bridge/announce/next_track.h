// What a source announces as an app's next track: the three entries of the library's
// track metadata dictionary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

struct NextTrack {
  std::string title;
  std::string subtitle;                              // the album artist, else the artist
  std::optional<std::vector<std::uint8_t>> artwork;  // a 60x60 PNG, left out when absent
};

}  // namespace bridge
