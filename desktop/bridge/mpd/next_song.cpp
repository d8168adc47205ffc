/*
 * Without a current song nothing is next; otherwise single decides, and repeat is looked at for
 * Single::On alone.
 */
#include "desktop/bridge/mpd/next_song.h"

namespace bridge::mpd {

std::optional<unsigned> nextSongId(const PlayModes& modes) {
  if (!modes.currentId) return std::nullopt;
  switch (modes.single) {
    case Single::Oneshot: return std::nullopt;
    case Single::On: return modes.repeat ? modes.currentId : std::nullopt;
    case Single::Off: return modes.nextId;
  }
  return std::nullopt;
}

}  // namespace bridge::mpd
