// A send never holds its caller long: with the daemon stopped, the service gone or no bus
// at all it returns false within the bound, and the undeliverable message is dropped.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/corefoundation/notification_center.h"
#include "platform/foundation/data.h"
#include "tests/bus/helper_process.h"
#include "tests/bus/messaging_support.h"
#include "tests/support/private_bus.h"

namespace {

using namespace pelquin::test;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = std::chrono::milliseconds(100);
const std::string kService = "org.pelquin.test.Service";

objc::Ref<NSDictionary> artworkPayload() {
  NSDictionary::Entries e;
  e.emplace("artwork", NSDictionary::Entry{NSString::make("artwork"), NSData::make(std::vector<std::uint8_t>(12 * 1024, 1))});
  return NSDictionary::make(std::move(e));
}

struct Timed {
  bool sent;
  std::chrono::microseconds took;
};

Timed timedSend(const std::string& center, const std::string& message) {
  objc::Id c = centerNamed(center);
  objc::Ref<NSDictionary> payload = artworkPayload();
  auto start = Clock::now();
  bool sent = sendMessage(c, message, payload.get());
  return {sent, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)};
}

std::chrono::microseconds timedPost(const std::string& name) {
  objc::Ref<NSString> text = NSString::make(name);
  auto start = Clock::now();
  CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(), text.get(), nullptr, nullptr, true);
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

using SendDeadline = BusTest;

TEST_F(SendDeadline, WithTheDaemonStoppedSendsReturnWithinTheBoundAndDeliveryResumesAfter) {
  ChildProcess helper = startHelper();
  ASSERT_EQ(ask(helper, "serve " + kService, "serving"), "serving " + kService);
  ASSERT_EQ(ask(helper, "handle " + kService + " during", "handling"), "handling during");
  ASSERT_EQ(ask(helper, "handle " + kService + " after", "handling"), "handling after");
  ASSERT_TRUE(timedSend(kService, "warm-up").sent);  // the sending connection is up

  bus().pause();
  std::chrono::microseconds worst{0};
  // The first send meets the established connection; the later ones open theirs while
  // the daemon is stopped.
  for (int i = 0; i < 5; ++i) {
    Timed t = timedSend(kService, "during");
    EXPECT_FALSE(t.sent);
    EXPECT_LT(t.took, kBound) << "send " << i;
    worst = std::max(worst, t.took);
    std::chrono::microseconds post = timedPost("org.pelquin.test.stopped");
    EXPECT_LT(post, kBound) << "post " << i;
    worst = std::max(worst, post);
  }
  RecordProperty("worst_us_daemon_stopped", static_cast<int>(worst.count()));
  bus().resume();

  EXPECT_TRUE(timedSend(kService, "after").sent);
  // Nothing sent while it was stopped arrives late.
  EXPECT_EQ(helper.readLineStartingWith("received").value_or("").substr(0, 15), "received after ");
}

TEST_F(SendDeadline, WithNobodyServingTheNameSendReturnsFalseAtOnce) {
  Timed t = timedSend("org.pelquin.test.Nobody", "m");
  EXPECT_FALSE(t.sent);
  EXPECT_LT(t.took, kBound);
}

TEST_F(SendDeadline, WhenTheDaemonDiesSendReturnsFalseAtOnce) {
  ChildProcess helper = startHelper();
  ASSERT_EQ(ask(helper, "serve " + kService, "serving"), "serving " + kService);
  ASSERT_TRUE(timedSend(kService, "warm-up").sent);
  bus().kill();
  Timed t = timedSend(kService, "m");
  EXPECT_FALSE(t.sent);
  EXPECT_LT(t.took, kBound);
}

TEST_F(SendDeadline, WithNoBusSendsAndPostsReturnAtOnce) {
  ScopedEnv nowhere("DBUS_SESSION_BUS_ADDRESS", bus().absentAddress());
  Timed t = timedSend(kService, "m");
  EXPECT_FALSE(t.sent);
  EXPECT_LT(t.took, kBound);
  EXPECT_LT(timedPost("org.pelquin.test.nobus"), kBound);
}

}  // namespace
