#include "adapter/host_interface.h"

#include "platform/runtime/message.h"
#include "platform/uikit/application.h"

namespace {

objc::Id ask(id receiver, const char* selector) {
  return objc::send<objc::Id>(receiver, sel_registerName(selector));
}

}  // namespace

objc::Id getGPMAppDelegate() {
  objc::Id application = ask(objc_getClass(uikit::kApplicationClassName), "sharedApplication");
  return ask(application, "delegate");
}

objc::Id getQueueManager() { return ask(getGPMAppDelegate(), "musicQueueManager"); }

objc::Id getImageFetcher() { return ask(ask(getGPMAppDelegate(), "appServiceManager"), "imageFetcher"); }
