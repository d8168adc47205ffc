// A song's picture from MPD: `readpicture` (the one embedded in the file), then
// `albumart` (the cover file in its folder), chunk by chunk, at most
// cover::kMaxPictureBytes in all and kMaxChunk a chunk.
//
// Not libmpdclient's mpd_run_readpicture: in 2.20 it returns -1 with no error set for a
// song without a picture, and asking for the error then aborts; and it does not say the
// picture's whole size, which is checked here before anything is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/bridge/mpd/mpd_client.h"

namespace bridge::mpd {

inline constexpr std::size_t kMaxChunk = std::size_t{1} << 20;

struct Picture {
  enum class Kind { Found, None, Refused, Unsupported };
  Kind kind = Kind::None;
  std::vector<std::uint8_t> bytes;  // Found
  std::string refusal;              // Refused: why, "a picture of N bytes, over 16 MiB"
};

// Asks MPD to send chunks of up to kMaxChunk (binarylimit); a server without the
// command keeps its own, smaller chunks. Throws Lost.
void raiseBinaryLimit(Client& client);

// Throws Lost when MPD's answer breaks the protocol or its bounds (a chunk over
// kMaxChunk or past the size it gave): the connection is then mid-response.
Picture songPicture(Client& client, const std::string& uri);

}  // namespace bridge::mpd
