// The two class caches (messaging center, operation sequence) stay empty while their
// class is missing and find it on the first call after it appears. This executable runs
// with both classes missing at first: classes cannot be unregistered.
#include <gtest/gtest.h>

#include "adapter/queue_hooks.h"
#include "platform/appsupport/messaging_center.h"
#include "platform/runtime/message.h"
#include "service/messaging_client.h"
#include "tests/library/support/host_fakes.h"
#include "tests/library/support/messaging_center_fake.h"

namespace {

void fetchPelquin(id manager) { objc::send(manager, sel_registerName("fetchPelquin")); }

TEST(ClassLookupRetry, MessagingCenterMissingThenPresent) {
  ASSERT_EQ(objc_getClass(appsupport::kClassName), nullptr);
  registerApp();
  sendNextTrackMetadata(nullptr);
  sendNextTrackMetadata(nullptr);  // a second miss still leaves the slot empty
  EXPECT_TRUE(fakes::sentMessages().empty());
  EXPECT_TRUE(fakes::rocketBootstrapped().empty());

  fakes::registerMessagingCenter();
  registerApp();
  sendNextTrackMetadata(nullptr);
  auto sent = fakes::sentMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].name, PELQUIN_SERVICE_ID "/registerApp");
  EXPECT_EQ(sent[1].name, PELQUIN_SERVICE_ID "/nextTrack");
}

TEST(ClassLookupRetry, OperationSequenceMissingThenPresent) {
  ASSERT_EQ(objc_getClass("GPMOperationSequence"), nullptr);
  fakes::queueManagerClass();
  installQueueHooks();
  objc::Id fetcher = fakes::makeImageFetcher();
  objc::Id a = fakes::makeTrack("A"), b = fakes::makeTrack("B"), c = fakes::makeTrack("C");
  objc::Id manager = fakes::makeQueueManager({a, b, c}, 0);
  fakes::setAppDelegate(fakes::makeAppDelegate(manager, fetcher));

  fetchPelquin(manager);  // requests B with no sequence
  fakes::registerOperationSequence();
  fakes::queueOf(manager).current = 1;
  fetchPelquin(manager);  // requests C with one

  auto requests = fakes::takeRequests(fetcher);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].sequence.get(), nullptr);
  ASSERT_NE(requests[1].sequence.get(), nullptr);
  EXPECT_EQ(object_getClass(requests[1].sequence), objc_getClass("GPMOperationSequence"));
  fakes::setAppDelegate(nullptr);
}

}  // namespace
