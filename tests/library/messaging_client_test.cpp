// The two sends: names, the center they go to, and the exact payload layouts.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "platform/foundation/data.h"
#include "service/messaging_client.h"
#include "service/vocabulary.h"
#include "tests/library/support/event_log.h"
#include "tests/library/support/messaging_center_fake.h"

namespace {

using fakes::keysOf;
using fakes::sentMessages;
using Keys = std::vector<std::string>;

const std::string kApp_ = "com.google.PlayMusic";  // the test app's bundle identifier

class MessagingClient : public ::testing::Test {
protected:
  // The message and event logs outlive a single test, so they are emptied here. The tests compare
  // exact counts and whole event lists, which leftovers would upset.
  void SetUp() override {
    fakes::registerMessagingCenter();
    fakes::clearSentMessages();
    fakes::clearEvents();
  }
  // Gives handles back even when a test ends early, so the next one can send.
  void TearDown() override { fakes::setCenterNamedYieldsNothing(false); }
};

// An absent app, or one that is not a string, reads as an empty string. The caller's comparison
// with kApp_ then fails instead of a null pointer being dereferenced.
std::string appOf(const fakes::SentMessage& m) {
  return asString(m.payload->objectForKey(kApp)) ? asString(m.payload->objectForKey(kApp))->str() : "";
}

TEST_F(MessagingClient, RegisterAppSendsExactlyTheAppOnTheServiceCenter) {
  registerApp();
  auto sent = sentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].center, PELQUIN_SERVICE_ID);
  EXPECT_EQ(sent[0].name, kRegisterApp->str());
  EXPECT_EQ(keysOf(sent[0].payload), Keys{"app"});
  EXPECT_EQ(appOf(sent[0]), kApp_);
}

// Each call prepares its fresh handle before it sends on it.
TEST_F(MessagingClient, RocketBootstrapIsAppliedToEveryHandleBeforeItsSend) {
  registerApp();
  sendNextTrackMetadata(nullptr);
  const std::string route = "rocketbootstrap " PELQUIN_SERVICE_ID;
  // Both kinds of event share one log, so comparing the whole list checks order as well. Preparing
  // only the first handle would leave three entries instead of four.
  EXPECT_EQ(fakes::events(),
            (Keys{route, "send " + kRegisterApp->str(), route, "send " + kNextTrackMessage->str()}));
}

TEST_F(MessagingClient, NextTrackPayloadHoldsTheAppAndTheMetadataWhenThereIsSome) {
  auto metadata = NSMutableDictionary::make();
  metadata->setObject(NSString::make("Song"), kTitle);
  struct Case {
    const char* what;
    NSDictionary* metadata;
    Keys keys;
  } cases[] = {
      {"no next track", nullptr, {"app"}},
      {"a next track", metadata, {"app", "metadata"}},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that sent[0] is this case's message.
    fakes::clearSentMessages();
    sendNextTrackMetadata(c.metadata);
    auto sent = sentMessages();
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0].center, PELQUIN_SERVICE_ID) << c.what;
    EXPECT_EQ(sent[0].name, kNextTrackMessage->str()) << c.what;
    EXPECT_EQ(keysOf(sent[0].payload), c.keys) << c.what;
    EXPECT_EQ(appOf(sent[0]), kApp_) << c.what;
    // Compares pointers: the payload holds the very dictionary passed in, and the case without
    // metadata must find null here.
    EXPECT_EQ(sent[0].payload->objectForKey(kMetadata).get(), c.metadata) << c.what;
  }
}

TEST_F(MessagingClient, TwoCallsSendTwoMessages) {
  sendNextTrackMetadata(nullptr);
  sendNextTrackMetadata(nullptr);
  registerApp();
  registerApp();
  auto sent = sentMessages();
  ASSERT_EQ(sent.size(), 4u);
  // Entries 1 and 3 are the second of each pair, the ones that would be missing if a repeated call
  // were dropped.
  EXPECT_EQ(sent[1].name, kNextTrackMessage->str());
  EXPECT_EQ(sent[3].name, kRegisterApp->str());
}

// The first send of this process fills the class cache; two threads making it at once
// both fill it. Run under the tsan preset, which reports a cache that is not safe to
// fill from two threads.
TEST_F(MessagingClient, TwoThreadsMakingTheFirstSendAtOnce) {
  std::latch start(2);
  auto firstSend = [&start] {
    start.arrive_and_wait();
    sendNextTrackMetadata(nullptr);
  };
  std::thread one(firstSend), two(firstSend);
  one.join();
  two.join();
  auto sent = sentMessages();
  ASSERT_EQ(sent.size(), 2u);
  for (const fakes::SentMessage& m : sent) EXPECT_EQ(m.name, kNextTrackMessage->str());
}

// Without a handle nothing is sent, and RocketBootstrap is not applied to the missing
// handle: that would abort this process, as it crashes a device.
TEST_F(MessagingClient, NoHandleFromTheCenterSendsNothing) {
  fakes::setCenterNamedYieldsNothing(true);
  registerApp();
  sendNextTrackMetadata(nullptr);
  EXPECT_TRUE(sentMessages().empty());
  EXPECT_TRUE(fakes::rocketBootstrapped().empty());
  fakes::setCenterNamedYieldsNothing(false);
  // Sends again in the same process: an earlier missing handle must not be remembered.
  registerApp();
  EXPECT_EQ(sentMessages().size(), 1u);
}

}  // namespace
