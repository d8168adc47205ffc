// UIApplication: the one application object and its delegate.
//
//   +sharedApplication  "@@:"   the application object
//   -delegate           "@@:"   the delegate, or null
//   -setDelegate:       "v@:@"  the host sets it at start; held strongly here
#pragma once

namespace uikit {

inline constexpr const char* kApplicationClassName = "UIApplication";

}  // namespace uikit
