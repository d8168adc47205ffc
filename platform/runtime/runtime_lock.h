// Private to the runtime: the lock that guards classes, method tables and caches.
#pragma once

#include <mutex>

namespace objc::detail {

std::mutex& runtimeLock();

}  // namespace objc::detail
