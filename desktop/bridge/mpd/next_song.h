// Which song MPD will play by itself after the current one, from its status: what the
// bridge announces as next. MPD's own nextsongid, except where MPD names a song it will
// not start:
//
//   single  repeat  next
//   off     any     nextsongid (random: MPD's own pick; consume: as MPD reports)
//   on      off     nothing: MPD stops after the current song
//   on      on      the current song, which MPD plays again
//   oneshot any     nothing: MPD stops after the current song, single then off
//
// Playing, paused or stopped alike: what follows the current song. No current song:
// nothing (MPD names none).
#pragma once

#include <optional>

namespace bridge::mpd {

enum class Single { Off, On, Oneshot };

struct PlayModes {
  Single single = Single::Off;
  bool repeat = false;
  std::optional<unsigned> currentId;  // songid
  std::optional<unsigned> nextId;     // nextsongid
};

std::optional<unsigned> nextSongId(const PlayModes& modes);

}  // namespace bridge::mpd
