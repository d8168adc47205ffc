// The per-app settings gate: the property list in the user's home at
// Library/Preferences/<service identifier>.plist, keyed by bundle identifier.
#pragma once

#include "platform/foundation/string.h"

// False only when the file's root dictionary holds an entry under `bundleIdentifier`
// (exactly) whose value reads false: a boolean or number by value, zero being false, a
// string by its boolValue. A missing or unreadable file, a root that is no dictionary,
// no entry, or a value of any other kind: enabled. Reads the file on every call.
bool isAppEnabled(const NSString* bundleIdentifier);
