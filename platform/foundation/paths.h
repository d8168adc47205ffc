// Home directories, as on a device.
//
// NSHomeDirectoryForUser(NSUserName()) is the user's home ($HOME, else the password
// database). NSHomeDirectory() is the same outside the app sandbox; inside it, it names
// the app's own data container under the user's home, as an App Store app's does:
// <home>/Containers/Data/Application/<bundle identifier, else the executable's name>.
// Null where the home cannot be found; NSHomeDirectoryForUser(null) is the current user's.
#pragma once

#include "platform/foundation/string.h"

PLATFORM_EXPORT objc::Ref<NSString> NSUserName();
PLATFORM_EXPORT objc::Ref<NSString> NSHomeDirectoryForUser(const NSString* user);
PLATFORM_EXPORT objc::Ref<NSString> NSHomeDirectory();
