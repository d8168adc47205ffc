// pelquin-bridge mpd: MPD's next song, announced as one app.
#pragma once

#include "desktop/bridge/options.h"

namespace bridge {

// The usage and details repeat by hand what optionsOf parses: a new option or default has to be
// changed in all three.
inline constexpr std::string_view kMpdUsage = "[--host HOST] [--port PORT] [--app ID]";
inline constexpr std::string_view kMpdDetails =
    "  --host HOST   MPD's host name, address or socket path, \"password@\" before it if\n"
    "                MPD wants one (default: MPD_HOST, else libmpdclient's default)\n"
    "  --port PORT   MPD's TCP port (default: MPD_PORT, else 6600)\n"
    "  --app ID      the app id MPD is announced as (default: org.musicpd.mpd), a bundle\n"
    "                identifier, for a second server\n"
    "Reconnects on its own when MPD goes away, having said that nothing is next.";

// Blocks until the loop is stopped, then returns 0; bad options throw UsageError before MPD is
// contacted.
int runMpd(Arguments args);

}  // namespace bridge
