/*
 * Stops on a nil center, then hands the handle to appsupport, which does the actual routing.
 */
#include "platform/rocketbootstrap/rocketbootstrap.h"

#include "platform/appsupport/sandbox_route.h"
#include "platform/runtime/exception.h"

void rocketbootstrap_distributedmessagingcenter_apply(id center) {
  if (!center) objc::fatal("rocketbootstrap_distributedmessagingcenter_apply: center is nil");
  appsupport::detail::routeAroundSandbox(center);
}
