/*
 * Defines two runtime classes whose getters read Ids kept in per-instance state, and links an
 * instance of each into a chain. registerHostClasses has to run before makeAppDelegate, which
 * looks both classes up by name.
 */
#include "sim/host/app_delegate.h"

#include "platform/runtime/message.h"
#include "sim/host/image_fetcher.h"
#include "sim/host/queue_manager.h"
#include "sim/host/track.h"

namespace host {

namespace {

struct DelegateState {
  objc::Id queueManager, serviceManager;
};
struct ServiceManagerState {
  objc::Id imageFetcher;
};

// The getters assume that self carries the state type its class was defined with; stateOf is told
// the type here, so the pairing must match registerHostClasses.
objc::Id musicQueueManager(id self, SEL) { return objc::stateOf<DelegateState>(self)->queueManager; }
objc::Id appServiceManager(id self, SEL) { return objc::stateOf<DelegateState>(self)->serviceManager; }
objc::Id imageFetcher(id self, SEL) { return objc::stateOf<ServiceManagerState>(self)->imageFetcher; }

}  // namespace

void registerHostClasses() {
  Class delegate = objc::defineClass<DelegateState>(kAppDelegateClassName);
  objc::addMethod(delegate, sel_registerName("musicQueueManager"), musicQueueManager);
  objc::addMethod(delegate, sel_registerName("appServiceManager"), appServiceManager);
  Class services = objc::defineClass<ServiceManagerState>(kServiceManagerClassName);
  objc::addMethod(services, sel_registerName("imageFetcher"), imageFetcher);
  registerQueueManagerClass();
  registerTrackClass();
  registerImageFetcherClasses();
}

objc::Id makeAppDelegate(objc::Id queueManager, objc::Id imageFetcher) {
  objc::Id services = class_createInstance(objc_getClass(kServiceManagerClassName));
  // Filled in before services is moved into the delegate's state below, after which this local
  // handle is given up.
  objc::stateOf<ServiceManagerState>(services)->imageFetcher = std::move(imageFetcher);
  objc::Id delegate = class_createInstance(objc_getClass(kAppDelegateClassName));
  auto* state = objc::stateOf<DelegateState>(delegate);
  state->queueManager = std::move(queueManager);
  state->serviceManager = std::move(services);
  return delegate;
}

}  // namespace host
