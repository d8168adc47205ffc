// RocketBootstrap: lets a messaging-center handle reach its service from inside the app
// sandbox. Before this, a sandboxed process's sends are dropped, as the sandbox denies
// the lookup on a device. Applying to null is fatal, as it crashes on a device.
#pragma once

#include "platform/runtime/object.h"

PLATFORM_EXPORT void rocketbootstrap_distributedmessagingcenter_apply(id center);
