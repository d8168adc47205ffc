// The messaging center between processes: payloads cross unchanged, handlers run on the
// server's main run loop, unhandled messages are ignored, a name is served once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>
#include <thread>

#include "platform/appsupport/payload.h"
#include "platform/appsupport/service_diagnostics.h"
#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/runtime/exception.h"
#include "tests/bus/helper_process.h"
#include "tests/bus/messaging_support.h"
#include "tests/support/bus_test.h"
#include "tests/support/dictionary_of.h"
#include "tests/support/payload_text.h"
#include "tests/support/run_loop_wait.h"

namespace {

using namespace pelquin::test;

// Builds one payload that mixes the value types with awkward cases: an embedded NUL, bytes that
// are not UTF-8, empty strings and data, the smallest 64-bit integer, and 1 both as an integer and
// as a double.
objc::Ref<NSDictionary> everyKind() {
  std::vector<std::uint8_t> png(12 * 1024);
  // The cast keeps the low byte: i = 9 gives 279, stored as 23. As 31 is odd, each run of 256
  // bytes holds every byte value once.
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<std::uint8_t>(i * 31);
  objc::Ref<NSDictionary> deep = dictionaryOf({{"leaf", NSString::make("bottom")}});
  // The innermost dictionary and the outer one built below take the two levels subtracted here.
  // Were the limit 5, three rounds would make four nested dictionaries, and the outer one the
  // fifth.
  for (int i = 0; i < appsupport::kMaxPayloadDepth - 2; ++i)
    deep = dictionaryOf({{"in", deep}});  // the deepest allowed
  objc::Ref<NSDictionary> kinds = dictionaryOf({
      {"app", NSString::make("com.google.PlayMusic")},
      {"nul", NSString::make(std::string_view("a\0b", 3))},
      {"noncharacter", NSString::make("\xef\xbf\xbf")},
      {"not UTF-8", NSString::make("\xff\xfe")},
      {"unicode", NSString::make("Sigur Rós ♪ 𝄞")},
      {"empty", NSString::make("")},
      {"yes", NSNumber::make(true)},
      {"no", NSNumber::make(false)},
      {"count", NSNumber::make(std::int64_t{42})},
      {"min", NSNumber::make(std::numeric_limits<std::int64_t>::min())},
      {"ratio", NSNumber::make(0.1)},
      {"none", NSData::make({})},
      {"list", NSArray::make({NSString::make("a"), NSNumber::make(std::int64_t{1}), NSNumber::make(1.0)})},
      {"metadata", dictionaryOf({{"title", NSString::make("Hoppípolla")},
                                 {"subtitle", NSString::make("Sigur Rós")},
                                 {"artwork", NSData::make(png)}})},
      {"deep", deep},
  });
  // A key D-Bus will not carry as a string takes the whole payload to the bytes form.
  NSDictionary::Entries entries = kinds->entries();
  // The explicit length keeps the trailing NUL; built from the literal alone, the key would be
  // plain "key".
  std::string key("key\0", 4);
  entries.emplace(key, NSDictionary::Entry{NSString::make(key), NSString::make("v")});
  return NSDictionary::make(std::move(entries));
}

// Gives each test a fresh helper process, so no service or handler registered there carries over
// to the next test.
class Messaging : public BusTest {
protected:
  void SetUp() override {
    BusTest::SetUp();
    // A skip inside the base SetUp only returns from that function, so it has to be checked here
    // before a helper is started.
    if (IsSkipped()) return;
    helper_ = std::make_unique<ChildProcess>(std::vector<std::string>{PELQUIN_BUS_HELPER});
  }
  ChildProcess& helper() { return *helper_; }

private:
  std::unique_ptr<ChildProcess> helper_;
};

TEST_F(Messaging, EveryKindOfValueCrossesBothWaysUnchanged) {
  // The process id keeps this name distinct from that of another test process.
  std::string reply = "org.pelquin.test.Reply" + std::to_string(getpid());
  objc::Id replyCenter = centerNamed(reply);
  objc::Id catcher = newCatcher();
  handle(replyCenter, "echo", catcher);
  // The reply center has its handler and serves before the helper is told to echo; otherwise the
  // helper's send back could find nobody and report 0.
  serve(replyCenter);
  ASSERT_EQ(ask(helper(), "serve " + kService, "serving"), "serving " + kService);
  ASSERT_EQ(ask(helper(), "echo " + kService + " echo " + reply, "echoing"), "echoing echo");

  objc::Ref<NSDictionary> payload = everyKind();
  EXPECT_TRUE(sendMessage(centerNamed(kService), "echo", payload.get()));
  EXPECT_EQ(helper().readLine(), "echoed echo 1");
  // The handler runs on this process's main run loop, so the loop has to turn before there is
  // anything to look at.
  ASSERT_TRUE(runLoopUntil([&] { return !caught(catcher).empty(); }));
  const Received& got = caught(catcher).front();
  EXPECT_EQ(got.name, "echo");
  EXPECT_TRUE(got.onLoop);
  EXPECT_TRUE(samePayload(got.payload, payload.get())) << describePayload(got.payload) << "\n!=\n"
                                                       << describePayload(payload.get());
}

TEST_F(Messaging, HandlerGetsNameAndPayloadOnTheServersMainRunLoopAndUnhandledOnesAreIgnored) {
  ASSERT_EQ(ask(helper(), "serve " + kService, "serving"), "serving " + kService);
  ASSERT_EQ(ask(helper(), "handle " + kService + " known", "handling"), "handling known");
  objc::Id center = centerNamed(kService);
  // Sent first on purpose of order: the first line read below belongs to "known" with 2, which
  // shows that this message printed nothing, although sending it succeeded.
  EXPECT_TRUE(sendMessage(center, "unknown", dictionaryOf({{"n", NSNumber::make(std::int64_t{1})}}).get()));
  EXPECT_TRUE(sendMessage(center, "known", dictionaryOf({{"n", NSNumber::make(std::int64_t{2})}}).get()));
  // A null payload reaches the handler as an empty dictionary, hence the {} in the last line
  // expected.
  EXPECT_TRUE(sendMessage(center, "known", nullptr));
  EXPECT_EQ(helper().readLine(), "received known {\"n\": x2} main=1");
  EXPECT_EQ(helper().readLine(), "received known {} main=1");
}

// For a service that explains what it gets: the ignored ones are reported with their
// sender, and a handler can ask who sent its message.
TEST_F(Messaging, WhatAServerIgnoresIsReportedAndAHandlerKnowsItsSender) {
  std::string name = "org.pelquin.test.Told" + std::to_string(getpid());
  objc::Id center = centerNamed(name);
  std::vector<appsupport::IgnoredMessage> ignored;
  // Here the roles are swapped: this process serves, and the helper sends. The report arrives
  // through the run loop, so the test waits for it as it would for a handled message.
  appsupport::reportIgnoredMessages(center,
                                    [&](const appsupport::IgnoredMessage& m) { ignored.push_back(m); });
  objc::Id catcher = newCatcher();
  handle(center, "known", catcher);
  serve(center);
  ASSERT_EQ(ask(helper(), "send " + name + " unknown", "sent"), "sent unknown 1");
  ASSERT_TRUE(runLoopUntil([&] { return ignored.size() == 1; }));
  EXPECT_EQ(ignored[0].name, "unknown");
  EXPECT_EQ(ignored[0].reason, "no handler for this message name");
  // A D-Bus unique connection name starts with a colon; rfind with position 0 matches only at the
  // very start.
  EXPECT_EQ(ignored[0].sender.rfind(":", 0), 0u) << ignored[0].sender;

  // Static because the handler below is a plain function pointer and cannot capture a local.
  static std::string sender;
  Class cls = objc::defineClass<CatcherState>("BusTestSenderAsker");
  objc::addMethod(
      cls, sel("asked:userInfo:"), +[](id, SEL, id, id) { sender = appsupport::senderOfCurrentMessage(); });
  objc::Id asker = class_createInstance(cls);
  // Registered while the center is already serving: the new handler takes effect without a
  // restart.
  objc::send(center, sel("registerForMessageName:target:selector:"),
             static_cast<id>(NSString::make("who").get()), static_cast<id>(asker.get()),
             sel("asked:userInfo:"));
  ASSERT_EQ(ask(helper(), "send " + name + " who", "sent"), "sent who 1");
  ASSERT_TRUE(runLoopUntil([&] { return !sender.empty(); }));
  EXPECT_EQ(sender.rfind(":", 0), 0u) << sender;
  // The sender is known only during a handler's call; once the handler has returned, asking gives
  // an empty string.
  EXPECT_EQ(appsupport::senderOfCurrentMessage(), "") << "outside a handler";
}

TEST_F(Messaging, ServingANameTakenElsewhereOrServingTwiceRaises) {
  ASSERT_EQ(ask(helper(), "serve " + kService, "serving"), "serving " + kService);
  objc::Id taken = centerNamed(kService);
  try {
    serve(taken);
    ADD_FAILURE() << "serving a taken name did not raise";
  } catch (const objc::Exception& e) {
    // The message must name the process that holds the name, which here is the helper.
    EXPECT_NE(std::string(e.what()).find("the name is taken (by pid " + std::to_string(helper().pid()) + ")"),
              std::string::npos)
        << e.what();
  }

  objc::Id mine = centerNamed("org.pelquin.test.Mine" + std::to_string(getpid()));
  serve(mine);
  try {
    // The same handle again: this is refused as an invalid argument, even though the name is held
    // by this very process.
    serve(mine);
    ADD_FAILURE() << "serving twice did not raise";
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), objc::kInvalidArgumentException);
  }
  // The opposite direction: the helper now asks for a name held here. It catches the exception and
  // prints its name, so the answer starts with "raised" instead of "serving".
  EXPECT_EQ(ask(helper(), "serve org.pelquin.test.Mine" + std::to_string(getpid()), "raised"),
            "raised NSInvalidArgumentException");
}

TEST_F(Messaging, AStoppedServerLeavesItsNameFree) {
  ASSERT_EQ(ask(helper(), "serve " + kService, "serving"), "serving " + kService);
  // No handler is registered in the helper, yet the send succeeds because the name is served; the
  // same send fails once the server has stopped.
  EXPECT_TRUE(sendMessage(centerNamed(kService), "m", nullptr));
  ASSERT_EQ(ask(helper(), "stop " + kService, "stopped"), "stopped " + kService);
  EXPECT_FALSE(sendMessage(centerNamed(kService), "m", nullptr));  // nobody serves it now

  objc::Id center = centerNamed(kService);
  objc::Id catcher = newCatcher();
  handle(center, "m", catcher);
  serve(center);
  // Sender and server are the same process here. The send returns before the handler has to run,
  // and the run loop delivers the message in the wait below.
  EXPECT_TRUE(sendMessage(centerNamed(kService), "m", nullptr));
  EXPECT_TRUE(runLoopUntil([&] { return caught(catcher).size() == 1; }));
}

// This thread hears of each absence; a message sent as soon as the service has taken the
// name again may reach the daemon before the daemon's word of the new owner reaches this
// thread, and must arrive all the same.
TEST_F(Messaging, AServiceThatHasJustTakenItsNameGetsWhatIsSentAtOnce) {
  // Registered once, before the first serve: the helper keeps its center between commands, so the
  // handler stays in place through all the stops and starts below.
  ASSERT_EQ(ask(helper(), "handle " + kService + " m", "handling"), "handling m");
  EXPECT_FALSE(sendMessage(centerNamed(kService), "m", nullptr));  // nobody serves it yet
  // The race depends on timing, so it is tried 100 times. The round number goes into the payload
  // to tell the messages apart, and into the fence's name so that each fence is a first send.
  for (std::int64_t round = 1; round <= 100; ++round) {
    ASSERT_EQ(ask(helper(), "serve " + kService, "serving"), "serving " + kService);
    sendMessage(centerNamed(kService), "m", dictionaryOf({{"n", NSNumber::make(round)}}).get());
    ASSERT_EQ(helper().readLine(), "received m {\"n\": x" + std::to_string(round) + "} main=1");
    ASSERT_EQ(ask(helper(), "stop " + kService, "stopped"), "stopped " + kService);
    // The negative number exposes a late delivery: if round 3's -3 reached the service started in
    // round 4, the helper would print it where 4 is expected, and the test would fail.
    sendMessage(centerNamed(kService), "m",
                dictionaryOf({{"n", NSNumber::make(-round)}}).get());  // to nobody
    // A first send to a name asks the daemon about it on this thread's connection; once
    // answered, the daemon has dropped the message before, which the next turn's service
    // could otherwise get.
    sendMessage(centerNamed("org.pelquin.test.Fence" + std::to_string(round)), "m", nullptr);
  }
}

TEST_F(Messaging, AServerStartedAndStoppedOnAnotherThreadServesOnTheMainRunLoop) {
  objc::Id center = centerNamed(kService);
  objc::Id catcher = newCatcher();
  handle(center, "m", catcher);
  // The join means that serve has returned and its thread is gone before anything is sent, so the
  // delivery cannot depend on that thread.
  std::thread([&] { serve(center); }).join();
  EXPECT_TRUE(sendMessage(centerNamed(kService), "m", nullptr));
  ASSERT_TRUE(runLoopUntil([&] { return caught(catcher).size() == 1; }));
  EXPECT_TRUE(caught(catcher).front().onLoop);

  std::thread([&] { objc::send(center, sel("stopServer")); }).join();
  bool after = false;  // queued behind the stop, which the loop carries out
  // The loop runs its tasks in order, so once this one has set the flag, the stop has been carried
  // out and the name can be taken by the helper.
  corefoundation::MainRunLoop::get().perform([&] { after = true; });
  ASSERT_TRUE(runLoopUntil([&] { return after; }));
  EXPECT_EQ(ask(helper(), "serve " + kService, "serving"), "serving " + kService);
}

}  // namespace
