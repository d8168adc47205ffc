// A send never holds its caller long: with the daemon stopped, the service gone or no bus
// at all it returns within the bound. What it said it sent arrives, in order, once the
// daemon reads again; what it could not queue is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/appsupport/messaging_center.h"
#include "platform/corefoundation/notification_center.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "tests/bus/helper_process.h"
#include "tests/bus/messaging_support.h"
#include "tests/support/bus_test.h"

namespace {

using namespace pelquin::test;
using Clock = std::chrono::steady_clock;

// Far above the send's own deadline, so that a loaded machine meets it; a send that waits
// for the stopped daemon waits for as long as the test keeps it stopped, past any bound.
constexpr auto kBound = std::chrono::milliseconds(1000);

objc::Ref<NSDictionary> artworkPayload(std::size_t bytes = 12 * 1024) {
  NSDictionary::Entries e;
  e.emplace("artwork", NSDictionary::Entry{NSString::make("artwork"),
                                           NSData::make(std::vector<std::uint8_t>(bytes, 1))});
  return NSDictionary::make(std::move(e));
}

objc::Ref<NSDictionary> numbered(int n) {
  NSDictionary::Entries e;
  e.emplace("n", NSDictionary::Entry{NSString::make("n"), NSNumber::make(std::int64_t{n})});
  return NSDictionary::make(std::move(e));
}

// The numbers of the "received MESSAGE {"n": xN} ..." lines among `lines`.
std::vector<int> numbersReceived(const std::vector<std::string>& lines, const std::string& message) {
  std::vector<int> numbers;
  for (const std::string& line : lines) {
    int n = -1;
    if (std::sscanf(line.c_str(), ("received " + message + " {\"n\": x%d}").c_str(), &n) == 1)
      numbers.push_back(n);
  }
  return numbers;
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
// full, then the process's queue until it is full; from then on each send gives up at
// its deadline, and nothing queued before it is lost. Once the daemon resumes, every
// message a send reported as sent arrives, in order, and none that it reported as failed.
// Large messages that the helper ignores fill the buffer; numbered small ones between
// them are counted.
TEST_F(SendDeadline, WithTheDaemonStoppedSendsReturnWithinTheBoundAndDeliveryResumesAfter) {
  ChildProcess helper = startHelper();
  ASSERT_EQ(ask(helper, "serve " + kService, "serving"), "serving " + kService);
  ASSERT_EQ(ask(helper, "handle " + kService + " during", "handling"), "handling during");
  ASSERT_EQ(ask(helper, "handle " + kService + " after", "handling"), "handling after");
  ASSERT_TRUE(timedSend(kService, "warm-up").sent);  // the sending connection is up

  bus().pause();
  objc::Ref<NSDictionary> filler = artworkPayload(512 * 1024);
  std::chrono::microseconds worst{0};
  std::vector<int> sent;
  int failed = 0;
  auto send = [&](const char* message, const objc::Ref<NSDictionary>& payload) {
    Timed t = timedSend(kService, message, payload);
    EXPECT_LT(t.took, kBound) << message;
    worst = std::max(worst, t.took);
    failed += !t.sent;
    return t.sent;
  };
  // Until the buffer and the queue are full, and a little after.
  for (int i = 0; i < 200 && failed < 3; ++i) {
    send("filler", filler);
    if (send("during", numbered(i))) sent.push_back(i);
  }
  EXPECT_GE(failed, 3) << "the socket buffer never filled";
  std::chrono::microseconds post = timedPost("org.pelquin.test.stopped");
  EXPECT_LT(post, kBound);
  worst = std::max(worst, post);
  RecordProperty("worst_us_daemon_stopped", static_cast<int>(worst.count()));
  bus().resume();

  // The queue may still be full for a moment: megabytes wait in it.
  bool afterSent = false;
  for (int tries = 0; !afterSent && tries < 100; ++tries) afterSent = timedSend(kService, "after").sent;
  EXPECT_TRUE(afterSent);
  std::vector<std::string> before;
  EXPECT_TRUE(helper.readLineStartingWith("received after ", std::chrono::seconds(10), &before).has_value());
  EXPECT_EQ(numbersReceived(before, "during"), sent);
}

// A message sent while the daemon was stopped arrives once it reads again, with no later
// send to carry it: on a connection that the send had to open (its greeting unanswered,
// so the message waits in the process), and on one already up (the socket's buffer takes
// it; the next test fills that buffer first).
TEST_F(SendDeadline, AMessageQueuedWhileTheDaemonIsStoppedArrivesWhenItResumes) {
  ChildProcess helper = startHelper();
  ASSERT_EQ(ask(helper, "serve " + kService, "serving"), "serving " + kService);
  ASSERT_EQ(ask(helper, "handle " + kService + " queued", "handling"), "handling queued");
  for (bool connectionUp : {false, true}) {
    SCOPED_TRACE(connectionUp ? "connection up" : "first send");
    if (connectionUp) {
      ASSERT_TRUE(timedSend(kService, "warm-up").sent);
    }
    bus().pause();
    Timed t = timedSend(kService, "queued", numbered(connectionUp));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bus().resume();
    EXPECT_LT(t.took, kBound);
    EXPECT_TRUE(t.sent);
    auto line = helper.readLineStartingWith("received queued ", std::chrono::seconds(10));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(numbersReceived({*line}, "queued"), std::vector<int>{connectionUp});
  }
}

// Messages that wait in the process (the kernel's socket buffer full) leave once the
// daemon reads again, with no later send to carry them: the last one that said it was
// sent arrives, and every one before it.
TEST_F(SendDeadline, MessagesWaitingInTheProcessLeaveWhenTheDaemonResumes) {
  ChildProcess helper = startHelper();
  ASSERT_EQ(ask(helper, "serve " + kService, "serving"), "serving " + kService);
  ASSERT_EQ(ask(helper, "handle " + kService + " waiting", "handling"), "handling waiting");
  ASSERT_TRUE(timedSend(kService, "warm-up").sent);

  bus().pause();
  objc::Ref<NSDictionary> filler = artworkPayload(512 * 1024);
  std::vector<int> sent;
  // Until the process's queue is full: then some of them wait in it.
  bool full = false;
  for (int i = 0; i < 200 && !full; ++i) {
    full = !timedSend(kService, "filler", filler).sent || !timedSend(kService, "waiting", numbered(i)).sent;
    if (!full) sent.push_back(i);
  }
  ASSERT_TRUE(full) << "the socket buffer never filled";
  ASSERT_FALSE(sent.empty());
  bus().resume();

  std::vector<std::string> before;
  auto last = helper.readLineStartingWith("received waiting {\"n\": x" + std::to_string(sent.back()) + "}",
                                          std::chrono::seconds(10), &before);
  ASSERT_TRUE(last.has_value()) << "the last message that waited never arrived";
  before.push_back(*last);
  EXPECT_EQ(numbersReceived(before, "waiting"), sent);
}

// A thread asks the daemon about a destination's owner at its first send there; when the
// daemon cannot answer by the deadline, the message goes all the same and the daemon,
// once it resumes, delivers it.
TEST_F(SendDeadline, AFirstSendToANameGoesWhenTheDaemonCannotSayWhoOwnsIt) {
  ChildProcess helper = startHelper();
  ASSERT_EQ(ask(helper, "serve " + kService, "serving"), "serving " + kService);
  ASSERT_EQ(ask(helper, "handle " + kService + " late", "handling"), "handling late");
  timedSend("org.pelquin.test.Nobody", "warm-up");  // the sending connection is up

  bus().pause();
  Timed t = timedSend(kService, "late", artworkPayload(1));
  bus().resume();
  EXPECT_LT(t.took, kBound);
  EXPECT_TRUE(t.sent);
  EXPECT_TRUE(helper.readLineStartingWith("received late ", std::chrono::seconds(5)).has_value());
}

// The first send to a name asks the daemon who owns it; one that got no answer within
// its deadline (a loaded machine) goes and says it went, and the daemon drops it. Once
// the answer is in, every send says no at once.
TEST_F(SendDeadline, WithNobodyServingTheNameSendReturnsFalseAtOnce) {
  const std::string nobody = "org.pelquin.test.Nobody";
  Timed first = timedSend(nobody, "m");
  EXPECT_TRUE(!first.sent || first.took >= appsupport::kSendDeadline) << first.took.count() << " us";
  Timed t = first;
  for (int tries = 0; t.sent && tries < 50; ++tries) t = timedSend(nobody, "m");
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
