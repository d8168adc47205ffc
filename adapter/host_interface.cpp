/*
 * Reaches the host's objects by messages that start at the shared application: the queue manager
 * and the image fetcher are both found through the delegate that getGPMAppDelegate returns.
 */
#include "adapter/host_interface.h"

#include "platform/runtime/message.h"
#include "platform/uikit/application.h"

using namespace objc::literals;

objc::Id getGPMAppDelegate() {
  objc::Id application = objc::sendId(objc_getClass(uikit::kApplicationClassName), "sharedApplication"_sel);
  return objc::sendId(application, "delegate"_sel);
}

objc::Id getQueueManager() { return objc::sendId(getGPMAppDelegate(), "musicQueueManager"_sel); }

objc::Id getImageFetcher() {
  return objc::sendId(objc::sendId(getGPMAppDelegate(), "appServiceManager"_sel), "imageFetcher"_sel);
}
