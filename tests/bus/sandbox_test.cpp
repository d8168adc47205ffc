// RocketBootstrap and the sandbox: a sandboxed process's center handle reaches the
// service only once applied; outside the sandbox every handle does.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/bus/helper_process.h"
#include "tests/bus/messaging_support.h"
#include "tests/support/bus_test.h"
#include "tests/support/run_loop_wait.h"

namespace {

using namespace pelquin::test;

// Serves a service in the test process and lets a helper process send to it, since being sandboxed
// is a state of the sender. SetUp registers one catcher for the message names of both tests; each
// test checks the helper's answer, ending in 1 for sent and 0 for not, and then what the catcher
// received.
class Sandbox : public BusTest {
protected:
  void SetUp() override {
    BusTest::SetUp();
    // A skip in the base SetUp returns only from there, so this one has to stop by itself.
    if (IsSkipped()) return;
    service_ = "org.pelquin.test.Sandboxed" + std::to_string(getpid());
    center_ = centerNamed(service_);
    catcher_ = newCatcher();
    for (const char* message : {"before", "after", "plain"}) handle(center_, message, catcher_);
    serve(center_);
  }

  std::string service_;
  objc::Id center_, catcher_;
};

TEST_F(Sandbox, ASandboxedHandleReachesTheServiceOnlyAfterApplying) {
  ChildProcess helper = startHelper();
  ASSERT_EQ(ask(helper, "sandbox", "sandboxed"), "sandboxed");
  EXPECT_EQ(ask(helper, "send " + service_ + " before", "sent"), "sent before 0");
  EXPECT_EQ(ask(helper, "send " + service_ + " after apply", "sent"), "sent after 1");
  ASSERT_TRUE(runLoopUntil([&] { return !caught(catcher_).empty(); }));
  EXPECT_EQ(caught(catcher_).front().name, "after");  // "before" went first, had it left
}

TEST_F(Sandbox, OutsideTheSandboxAHandleReachesTheServiceUnapplied) {
  ChildProcess helper = startHelper();
  EXPECT_EQ(ask(helper, "send " + service_ + " plain", "sent"), "sent plain 1");
  ASSERT_TRUE(runLoopUntil([&] { return !caught(catcher_).empty(); }));
  EXPECT_EQ(caught(catcher_).front().name, "plain");
}

}  // namespace
