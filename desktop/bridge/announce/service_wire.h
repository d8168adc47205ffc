// The two messages, sent as the library sends them: one-way on the messaging center
// named by the service identifier, through the platform's AppSupport and RocketBootstrap,
// with the library's payload layouts. A send nobody takes is dropped. Loop thread.
#pragma once

#include <string_view>

#include "desktop/bridge/announce/next_track.h"

namespace bridge {

// registerApp with { app }.
void sendRegistration(std::string_view app);
// nextTrack with { app, metadata: { title, subtitle, artwork } }, or { app } alone, which
// says that nothing is next, when `track` is null.
void sendNextTrack(std::string_view app, const NextTrack* track);

}  // namespace bridge
