// What the loader runs when it opens the library: the two initialisers, once each, in
// this order. Neither calls the other.
#include "adapter/queue_hooks.h"
#include "startup/service_link.h"

namespace {

constexpr void (*kInitialisers[])() = {startServiceLink, installQueueHooks};

__attribute__((constructor)) void runInitialisers() {
  for (auto initialise : kInitialisers) initialise();
}

}  // namespace
