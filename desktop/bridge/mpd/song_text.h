// What the library's track metadata says of an MPD song.
#pragma once

#include <mpd/client.h>

#include <string>

namespace bridge::mpd {

// The Title tag, else the file's name without its folder.
std::string titleOf(const mpd_song& song);
// The AlbumArtist tag, else the Artist tag, else empty.
std::string subtitleOf(const mpd_song& song);
// The song in one state: its queue id, file, modification time and the two texts, so
// that tags read again within the file's second still count as a change.
std::string keyOf(const mpd_song& song);

}  // namespace bridge::mpd
