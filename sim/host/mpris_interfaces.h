// The vtables of the MPRIS object's interfaces (userdata: the MprisPlayer), and what the
// properties that signal their changes say, from the queue as the player last saw it.
#pragma once

#include <systemd/sd-bus.h>

#include "sim/host/mpris_player.h"

namespace host {

inline constexpr const char* kMprisRootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* kMprisPlayerInterface = "org.mpris.MediaPlayer2.Player";
inline constexpr const char* kMprisTrackListInterface = "org.mpris.MediaPlayer2.TrackList";

extern const sd_bus_vtable kRootVtable[];
extern const sd_bus_vtable kPlayerVtable[];
extern const sd_bus_vtable kTrackListVtable[];

inline const char* playbackStatus(const MprisPlayer::Now& n) {
  if (!n.track) return "Stopped";
  return n.playing ? "Playing" : "Paused";
}
inline bool canGoNext(const MprisPlayer::Now& n) { return n.current + 1 < n.count; }
inline bool canGoPrevious(const MprisPlayer::Now& n) { return n.current > 0 && n.current <= n.count; }
inline bool canPlay(const MprisPlayer::Now& n) { return bool(n.track); }

}  // namespace host
