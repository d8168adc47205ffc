// The settings file the library reads at load: a property list whose root dictionary
// maps an app's bundle identifier to whether the library works for it, in the user's
// home at "<home>/Library/Preferences/<service id>.plist". pelquinctl writes it; the
// bridge reads it for every app session it starts, as the library reads it once for
// every launch of an app.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/object.h"

namespace ctl {

std::string settingsFilePath();

// How the library reads an entry's value: booleans and numbers by value, strings by
// their boolValue, any other kind as no entry at all (enabled).
bool settingEnables(id value);

// The app's switch, as the library reads it: a missing or unreadable file (a FIFO, a
// device, one over the property-list limit), one that is no property list or whose
// root is no dictionary, and no entry for the app, all leave it enabled.
bool isAppEnabled(std::string_view app);

}  // namespace ctl
