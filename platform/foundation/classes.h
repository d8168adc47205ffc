// The Foundation class pairs, laid out statically so that constant strings exist before
// any load-time code runs. Foundation registers them and their methods at load.
#pragma once

#include "platform/runtime/class.h"

namespace foundation {

PLATFORM_EXPORT extern objc::StaticClassPair stringClass;
PLATFORM_EXPORT extern objc::StaticClassPair numberClass;
PLATFORM_EXPORT extern objc::StaticClassPair dataClass;
PLATFORM_EXPORT extern objc::StaticClassPair arrayClass;
PLATFORM_EXPORT extern objc::StaticClassPair dictionaryClass;
PLATFORM_EXPORT extern objc::StaticClassPair mutableDictionaryClass;
PLATFORM_EXPORT extern objc::StaticClassPair urlClass;
PLATFORM_EXPORT extern objc::StaticClassPair bundleClass;
PLATFORM_EXPORT extern objc::StaticClassPair dateClass;
PLATFORM_EXPORT extern objc::StaticClassPair keyedArchiverUIDClass;

}  // namespace foundation
