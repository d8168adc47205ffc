// The per-app switch in the settings file, read as the library reads it at load: a
// missing or unreadable file, or no entry for the app, leaves it enabled; an entry is
// read by its boolean value. Read afresh for every session, as every launch of an app
// reads it once.
#pragma once

#include <string_view>

namespace bridge {

bool isAppEnabled(std::string_view app);

}  // namespace bridge
