/*
 * Finds the host app's objects by message sends alone, starting from the application class looked
 * up by name; the queue manager and the image fetcher are both reached through the delegate.
 */
#include "adapter/host_interface.h"

#include "platform/runtime/message.h"
#include "platform/uikit/application.h"

namespace {

using namespace objc::literals;

objc::Id ask(id receiver, SEL selector) { return objc::send<objc::Id>(receiver, selector); }

}  // namespace

objc::Id getGPMAppDelegate() {
  objc::Id application = ask(objc_getClass(uikit::kApplicationClassName), "sharedApplication"_sel);
  return ask(application, "delegate"_sel);
}

objc::Id getQueueManager() { return ask(getGPMAppDelegate(), "musicQueueManager"_sel); }

objc::Id getImageFetcher() {
  return ask(ask(getGPMAppDelegate(), "appServiceManager"_sel), "imageFetcher"_sel);
}
