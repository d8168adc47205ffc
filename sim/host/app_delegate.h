// The host's application delegate ("GPMAppDelegate") and its service manager
// ("GPMAppServiceManager"): the chain through which the library finds the queue manager
// and the image fetcher.
//
//   GPMAppDelegate        -musicQueueManager  "@@:"
//                         -appServiceManager  "@@:"
//   GPMAppServiceManager  -imageFetcher       "@@:"
#pragma once

#include "platform/runtime/class.h"

namespace host {

inline constexpr const char* kAppDelegateClassName = "GPMAppDelegate";
inline constexpr const char* kServiceManagerClassName = "GPMAppServiceManager";

// Registers every class of the host app: these two, the queue manager, tracks, the
// image fetcher and operation sequences.
void registerHostClasses();

// A null `imageFetcher` makes a service manager without one.
objc::Id makeAppDelegate(objc::Id queueManager, objc::Id imageFetcher);

}  // namespace host
