// pelquin-bridge mpris: the players on the session bus that serve a track list, each
// announced as an app of its own while it runs.
#pragma once

#include <string_view>

#include "desktop/bridge/options.h"

namespace bridge::mpris {

inline constexpr std::string_view kUsage = "[--player NAME]";
inline constexpr std::string_view kSummary =
    "announce the next track of each MPRIS player that serves a track list";
inline constexpr std::string_view kDetails =
    "  --player NAME   follow org.mpris.MediaPlayer2.NAME (and its .instanceN names) alone\n"
    "Each player is announced as the app named by its bus name (org.mpris.MediaPlayer2.vlc), without\n"
    "its .instanceN, with a suffix (-2) for a second one of the same name. Next is the entry after the\n"
    "current track in the player's Tracks (LoopStatus Playlist wraps, Track repeats the current one);\n"
    "with Shuffle on, nothing is next. A player without a track list is named once and not announced.";

int runMpris(Arguments args);

}  // namespace bridge::mpris
