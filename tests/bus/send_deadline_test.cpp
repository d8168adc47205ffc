// A send never holds its caller long: with the daemon stopped, the service gone or no bus
// at all it returns within the bound, and a message it could not hand on is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/corefoundation/notification_center.h"
#include "platform/foundation/data.h"
#include "tests/bus/helper_process.h"
#include "tests/bus/messaging_support.h"
#include "tests/support/bus_test.h"

namespace {

using namespace pelquin::test;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = std::chrono::milliseconds(100);
const std::string kService = "org.pelquin.test.Service";

objc::Ref<NSDictionary> artworkPayload(std::size_t bytes = 12 * 1024) {
  NSDictionary::Entries e;
  e.emplace("artwork", NSDictionary::Entry{NSString::make("artwork"),
                                           NSData::make(std::vector<std::uint8_t>(bytes, 1))});
  return NSDictionary::make(std::move(e));
}

struct Timed {
  bool sent;
  std::chrono::microseconds took;
};

Timed timedSend(const std::string& center, const std::string& message,
                const objc::Ref<NSDictionary>& payload = artworkPayload()) {
  objc::Id c = centerNamed(center);
  auto start = Clock::now();
  bool sent = sendMessage(c, message, payload.get());
  return {sent, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)};
}

std::chrono::microseconds timedPost(const std::string& name) {
  objc::Ref<NSString> text = NSString::make(name);
  auto start = Clock::now();
  CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(), text.get(), nullptr,
                                       nullptr, true);
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

using SendDeadline = BusTest;

// While the daemon is stopped the kernel's socket buffer takes messages until it is
// full; from then on each send gives up at its deadline and drops its connection, and
// with it whatever the daemon has not read yet. Once it resumes, delivery resumes, and
// nothing arrives that a send reported as failed. Large messages that the helper ignores
// fill the buffer; small ones between them are counted.
TEST_F(SendDeadline, WithTheDaemonStoppedSendsReturnWithinTheBoundAndDeliveryResumesAfter) {
  ChildProcess helper = startHelper();
  ASSERT_EQ(ask(helper, "serve " + kService, "serving"), "serving " + kService);
  ASSERT_EQ(ask(helper, "handle " + kService + " during", "handling"), "handling during");
  ASSERT_EQ(ask(helper, "handle " + kService + " after", "handling"), "handling after");
  ASSERT_TRUE(timedSend(kService, "warm-up").sent);  // the sending connection is up

  bus().pause();
  objc::Ref<NSDictionary> filler = artworkPayload(512 * 1024), small = artworkPayload(1);
  std::chrono::microseconds worst{0};
  int left = 0, failed = 0;
  auto send = [&](const char* message, const objc::Ref<NSDictionary>& payload) {
    Timed t = timedSend(kService, message, payload);
    EXPECT_LT(t.took, kBound) << message;
    worst = std::max(worst, t.took);
    failed += !t.sent;
    return t.sent;
  };
  // Until the buffer is full, and a little after: those sends open new connections to
  // the stopped daemon.
  for (int i = 0; i < 200 && failed < 3; ++i) {
    send("filler", filler);
    left += send("during", small);
  }
  EXPECT_GE(failed, 3) << "the socket buffer never filled";
  std::chrono::microseconds post = timedPost("org.pelquin.test.stopped");
  EXPECT_LT(post, kBound);
  worst = std::max(worst, post);
  RecordProperty("worst_us_daemon_stopped", static_cast<int>(worst.count()));
  bus().resume();

  EXPECT_TRUE(timedSend(kService, "after").sent);
  std::vector<std::string> before;
  EXPECT_TRUE(helper.readLineStartingWith("received after ", std::chrono::seconds(5), &before).has_value());
  int arrived = 0;
  for (const std::string& line : before) arrived += line.rfind("received during ", 0) == 0;
  EXPECT_LE(arrived, left);
}

// A thread asks the daemon about a destination's owner at its first send there; when the
// daemon cannot answer by the deadline, the message goes all the same and the daemon,
// once it resumes, delivers it.
TEST_F(SendDeadline, AFirstSendToANameGoesWhenTheDaemonCannotSayWhoOwnsIt) {
  ChildProcess helper = startHelper();
  ASSERT_EQ(ask(helper, "serve " + kService, "serving"), "serving " + kService);
  ASSERT_EQ(ask(helper, "handle " + kService + " late", "handling"), "handling late");
  EXPECT_FALSE(timedSend("org.pelquin.test.Nobody", "warm-up").sent);  // the sending connection is up

  bus().pause();
  Timed t = timedSend(kService, "late", artworkPayload(1));
  bus().resume();
  EXPECT_LT(t.took, kBound);
  EXPECT_TRUE(t.sent);
  EXPECT_TRUE(helper.readLineStartingWith("received late ", std::chrono::seconds(5)).has_value());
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
