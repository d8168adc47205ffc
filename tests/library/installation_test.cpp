// installQueueHooks on a host class that already has a skipNext of its own: every queue
// manager, made before or after installation, answers the six added selectors with
// their encodings, and the host's skipNext stays. One sequence in one process: a class
// can be installed into only once.
#include <gtest/gtest.h>

#include "adapter/queue_hooks.h"
#include "platform/runtime/message.h"
#include "startup/command_intake.h"
#include "tests/library/support/host_fakes.h"
#include "tests/library/support/messaging_center_fake.h"

namespace {

SEL sel(const char* name) { return sel_registerName(name); }

void hostSkipNext(id self, SEL) { fakes::queueOf(self).calls.push_back("host skipNext"); }

struct Added {
  const char* selector;
  const char* types;
};
const Added kAdded[] = {
    {"manuallyUpdate", "v@:"}, {"fetchPelquin", "v@:"},  {"serializeTrack:image:", "@@:@@"},
    {"skipNext", "v@:"},       {"lastSentTrack", "@@:"}, {"setLastSentTrack:", "v@:@"},
};

TEST(Installation, EveryQueueManagerAnswersTheAddedSelectorsAndHostMethodsStay) {
  fakes::registerMessagingCenter();
  fakes::registerOperationSequence();
  Class cls = fakes::queueManagerClass();
  ASSERT_TRUE(objc::addMethod(cls, sel("skipNext"), hostSkipNext));
  objc::Id fetcher = fakes::makeImageFetcher();
  objc::Id before = fakes::makeQueueManager({fakes::makeTrack("A"), fakes::makeTrack("B")}, 0);
  fakes::setAppDelegate(fakes::makeAppDelegate(before, fetcher));

  // A command before installation finds no manuallyUpdate and is dropped.
  GPMManualUpdate(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(fakes::sentMessages().empty());

  installQueueHooks();
  objc::Id after = fakes::makeQueueManager({fakes::makeTrack("C"), fakes::makeTrack("D")}, 0);

  for (const Added& added : kAdded) {
    Method method = class_getInstanceMethod(cls, sel(added.selector));
    ASSERT_NE(method, nullptr) << added.selector;
    EXPECT_STREQ(method_getTypeEncoding(method), added.types) << added.selector;
    for (id manager : {before.get(), after.get()})
      EXPECT_TRUE(objc::send<bool>(manager, sel("respondsToSelector:"), sel(added.selector)))
          << added.selector;
  }
  EXPECT_EQ(method_getImplementation(class_getInstanceMethod(cls, sel("skipNext"))),
            reinterpret_cast<IMP>(hostSkipNext));

  // Both work as installed: the host's skipNext, the library's fetchPelquin and property.
  for (id manager : {before.get(), after.get()}) {
    objc::send(manager, sel("skipNext"));
    EXPECT_EQ(fakes::queueOf(manager).calls, std::vector<std::string>{"host skipNext"});
    EXPECT_TRUE(fakes::queueOf(manager).removed.empty());
    objc::send(manager, sel("updatePlayState"));
    auto tracks = fakes::queueOf(manager).tracks;
    EXPECT_EQ(objc::send<objc::Id>(manager, sel("lastSentTrack")).get(), tracks[1].get());
  }
  EXPECT_EQ(fakes::takeRequests(fetcher).size(), 2u);
  fakes::setAppDelegate(nullptr);
}

}  // namespace
