// Posting an app's command (skip the next track, announce again) as any process on the
// device may: a Darwin notification on the session bus, which the library in the app
// observes.
#pragma once

#include <string_view>

namespace ctl {

// Posts `app`'s command notification for `word` (names.h); false, posting nothing, when
// the library defines none for that app.
bool postCommand(std::string_view word, std::string_view app);

}  // namespace ctl
