// Substrate's loader: what injection does when a process starts.
//
// For each NAME.so in the dynamic-libraries directory (kDynamicLibrariesDir under the
// root), in name order, it reads NAME.plist (XML or binary) and dlopens the library when
// its Filter matches, so the library's load-time initialisers run there and then.
// Filter keys: Bundles (the main bundle's identifier), Executables (the executable's file
// name), Classes (a class objc_getClass finds); every key present must match unless Mode
// is "Any". No plist, or no Filter: the library loads. An unreadable plist, or a library
// that fails to open: skipped with one line on standard error naming the file.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/export.h"

namespace substrate {

inline constexpr const char* kDynamicLibrariesDir = "Library/MobileSubstrate/DynamicLibraries";

// The root the loader reads from: $PELQUIN_ROOT when set, else the staging root this
// binary was installed into (three levels up from usr/lib).
PLATFORM_EXPORT std::string defaultRoot();

// Loads the matching libraries under `root`; returns the paths it opened. The handles
// stay open for the life of the process.
PLATFORM_EXPORT std::vector<std::string> loadDynamicLibraries(const std::string& root = defaultRoot());

}  // namespace substrate
