// For RocketBootstrap only: the mark that lets a center handle reach its service from
// inside the app sandbox.
#pragma once

#include "platform/runtime/object.h"

namespace appsupport::detail {

// Marks `center` so that its lookups pass the sandbox; anything but a center is left
// alone. Thread-safe.
PLATFORM_EXPORT void routeAroundSandbox(id center) noexcept;

}  // namespace appsupport::detail
