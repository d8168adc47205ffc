// Darwin notifications between processes: delivered by name only, on the observer's
// main run loop, to the poster's own observers too, from the standard tools as well.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/corefoundation/notification_center.h"
#include "platform/corefoundation/run_loop.h"
#include "tests/bus/helper_process.h"
#include "tests/support/bus_test.h"
#include "tests/support/run_loop_wait.h"

namespace {

using namespace pelquin::test;
using corefoundation::MainRunLoop;

// Checks Darwin notifications from three sources: this process, the helper and the standard D-Bus
// tools. Subscribing does not take effect at once, so a test either has the helper sync before
// anything is posted or keeps posting until its own observers have been called. The helper prints
// a line per delivery, which makes its output a record of what arrived and in what order.
void post(const std::string& name) {
  objc::Ref<NSString> text = NSString::make(name);
  CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(), text.get(), nullptr,
                                       nullptr, true);
}

using DarwinNotifications = BusTest;

TEST_F(DarwinNotifications, PostReachesEveryObserverOfThatNameInAnotherProcessAndNoOther) {
  ChildProcess helper = startHelper();
  // The trailing number is the helper's token for the observer, counted from 1. Observing A twice
  // gives tokens 1 and 2, so each registration can be seen to get its own delivery.
  ASSERT_EQ(ask(helper, "observe org.pelquin.test.A", "observing"), "observing org.pelquin.test.A 1");
  ASSERT_EQ(ask(helper, "observe org.pelquin.test.A", "observing"), "observing org.pelquin.test.A 2");
  ASSERT_EQ(ask(helper, "observe org.pelquin.test.C", "observing"), "observing org.pelquin.test.C 3");
  // Without this wait a post could overtake the subscriptions and be lost, leaving too few lines
  // to read.
  ASSERT_EQ(ask(helper, "sync", "synced"), "synced");

  // From one connection in order: had B reached the helper, it would come first.
  post("org.pelquin.test.B");
  post("org.pelquin.test.A");
  post("org.pelquin.test.C");
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) lines.push_back(helper.readLine().value_or("(nothing)"));
  // The order between the two observers of A is left open, so only these two lines are sorted; C
  // was posted after A and must stay third.
  std::sort(lines.begin(), lines.begin() + 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"notified org.pelquin.test.A 1 main=1",
                                             "notified org.pelquin.test.A 2 main=1",
                                             "notified org.pelquin.test.C 3 main=1"}));
}

struct Delivery {
  int calls = 0;
  bool onLoop = false;
};

void recordDelivery(CFNotificationCenterRef, void* observer, CFStringRef, const void*, CFDictionaryRef) {
  // The observer pointer is handed back as it was registered, here the address of a test's
  // Delivery.
  auto* d = static_cast<Delivery*>(observer);
  ++d->calls;
  d->onLoop = MainRunLoop::get().isLoopThread();
}

TEST_F(DarwinNotifications, ThePostersOwnObserversGetItOnTheMainRunLoopWhereverTheyWereAdded) {
  Delivery fromMain, fromThread;
  objc::Ref<NSString> name = NSString::make("org.pelquin.test.own." + std::to_string(getpid()));
  CFNotificationCenterRef center = CFNotificationCenterGetDarwinNotifyCenter();
  CFNotificationCenterAddObserver(center, &fromMain, recordDelivery, name.get(), nullptr,
                                  CFNotificationSuspensionBehaviorDeliverImmediately);
  // The adding thread is gone before any post, so this observer can be called only if delivery is
  // not tied to the thread that added it.
  std::thread([&] {
    CFNotificationCenterAddObserver(center, &fromThread, recordDelivery, name.get(), nullptr,
                                    CFNotificationSuspensionBehaviorDrop);
  }).join();
  // Subscribing is asynchronous: post until both have had one.
  EXPECT_TRUE(runLoopUntil([&] {
    // Posts made before a subscription is in place are lost, and an observer that is ready early
    // may be called several times, hence the test for more than zero calls and not for exactly
    // one.
    if (fromMain.calls == 0 || fromThread.calls == 0) post(name->str());
    return fromMain.calls > 0 && fromThread.calls > 0;
  }));
  EXPECT_TRUE(fromMain.onLoop);
  EXPECT_TRUE(fromThread.onLoop);
}

// The commands shown in the README, run as written against the private bus.
void postWithTool(const std::vector<std::string>& command, const std::string& name) {
  ChildProcess helper = startHelper();
  ASSERT_EQ(ask(helper, "observe " + name, "observing"), "observing " + name + " 1");
  ASSERT_EQ(ask(helper, "sync", "synced"), "synced");
  ChildProcess tool(command);
  // Checked before the delivery, so that a tool that rejects its arguments is told apart from a
  // signal that went astray.
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(helper.readLine().value_or("(nothing)"), "notified " + name + " 1 main=1");
}

TEST_F(DarwinNotifications, DbusSendPosts) {
  std::optional<std::string> tool = findProgram("dbus-send");
  if (!tool) GTEST_SKIP() << "skipped: dbus-send is not installed";
  // The arguments are the object path, interface and member joined by a dot, and one typed string
  // that holds the notification's name.
  postWithTool({*tool, "--session", "--type=signal", "/org/pelquin/DarwinNotify",
                "org.pelquin.DarwinNotify.Post", "string:org.pelquin.test.tool"},
               "org.pelquin.test.tool");
}

TEST_F(DarwinNotifications, BusctlPosts) {
  std::optional<std::string> tool = findProgram("busctl");
  if (!tool) GTEST_SKIP() << "skipped: busctl is not installed";
  // The same signal in busctl's form: interface and member are separate arguments, and "s" is the
  // signature announcing one string.
  postWithTool({*tool, "--user", "emit", "/org/pelquin/DarwinNotify", "org.pelquin.DarwinNotify", "Post", "s",
                "org.pelquin.test.tool"},
               "org.pelquin.test.tool");
}

TEST_F(DarwinNotifications, WithNoBusAddingAndPostingDoNothingAndSayNothing) {
  ChildProcess helper = startHelper({{"DBUS_SESSION_BUS_ADDRESS=" + bus().absentAddress()}, true});
  // The helper prints this line and the "posted" one whatever became of the calls, so they show
  // only that both returned without raising.
  EXPECT_EQ(ask(helper, "observe org.pelquin.test.X", "observing"), "observing org.pelquin.test.X 1");
  EXPECT_EQ(ask(helper, "post org.pelquin.test.X", "posted"), "posted org.pelquin.test.X");
  // Ends the helper's run loop, so its output closes and the next read can tell "nothing more"
  // from "nothing yet".
  helper.writeLine("quit");
  EXPECT_EQ(helper.readLine(), std::nullopt);  // no delivery, nothing else
  EXPECT_EQ(helper.wait(), 0);
  EXPECT_EQ(helper.stderrText(), "");
}

}  // namespace
