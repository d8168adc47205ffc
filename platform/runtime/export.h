// Marks a symbol of the platform stand-in as part of its shared-library interface.
#pragma once

#define PLATFORM_EXPORT __attribute__((visibility("default")))
