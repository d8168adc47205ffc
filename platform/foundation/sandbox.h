// The app sandbox as a process state: entered once, never left.
#pragma once

#include "platform/runtime/export.h"

namespace foundation {

// Puts the process into the app sandbox (the stand-in host app does this first).
PLATFORM_EXPORT void enterAppSandbox() noexcept;
PLATFORM_EXPORT bool inAppSandbox() noexcept;

}  // namespace foundation
