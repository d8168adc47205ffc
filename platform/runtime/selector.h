// Selectors: method names interned once per process and compared by identity.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/export.h"

struct objc_selector {
  std::string name;
};
using SEL = const objc_selector*;

// The one selector of this name in the process; thread-safe.
PLATFORM_EXPORT SEL sel_registerName(std::string_view name);
PLATFORM_EXPORT const char* sel_getName(SEL sel) noexcept;
