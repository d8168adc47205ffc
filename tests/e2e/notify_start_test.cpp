// pelquinctl listen --notify on a bus that can start a notification server that never
// comes up (as dunst without a display): the bus is asked to start it seldom, and seldom
// more, not for every announcement; that is said once; and the newest announcement goes to
// the server that comes at last.
#include <cmath>
#include <fstream>

#include "tests/e2e/fake_notification_server.h"
#include "tests/e2e/notification_desktop.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kAnnouncements = 50;

class StartFailures : public NotificationTest {
protected:
  // The bus starts the server through a script that counts each start in starts() and
  // then does what behave() said last: it fails, unless a test says otherwise.
  pelquin::test::PrivateBus::Options busOptions() override {
    fs::create_directories(work() / "services");
    behave("exit 1");
    fs::path script = work() / "failing-server";
    std::ofstream(script) << "#!/bin/sh\necho started >> " << starts().string() << "\n. "
                          << (work() / "behaviour").string() << "\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(work() / "services" / "failing.service")
        << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" << script.string() << "\n";
    return {.serviceDirs = {(work() / "services").string()}, .environment = environmentWithoutBus()};
  }

  fs::path starts() const { return work() / "starts"; }
  void behave(const std::string& shell) { std::ofstream(work() / "behaviour") << shell << "\n"; }
  int startCount() const {
    std::ifstream in(starts());
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  // Every line the listener writes to standard error within `period`.
  static std::vector<std::string> linesWithin(Service& service, std::chrono::milliseconds period) {
    std::vector<std::string> lines;
    auto end = Clock::now() + period;
    while (Clock::now() < end)
      if (auto line = service.process().readLine(ChildProcess::Stream::Err,
                                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     end - Clock::now())))
        lines.push_back(*line);
    return lines;
  }
};

// The waits of 1 s, then twice the last: in `elapsed`, no more starts than these (and the
// first), however many announcements came.
int startsAllowed(Clock::duration elapsed) {
  double seconds = std::chrono::duration<double>(elapsed).count();
  return 2 + static_cast<int>(std::log2(1 + seconds));
}

TEST_F(StartFailures, AServerThatCannotStartIsAskedForSeldomAndGetsTheNewestWhenOneIsBack) {
  const struct {
    const char* before;  // what ran before the announcements
    bool serverRan;
  } cases[] = {
      {"no server ever ran", false},
      {"a server ran and vanished", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    fs::remove(starts());
    auto start = Clock::now();
    std::unique_ptr<FakeNotificationServer> first;
    if (c.serverRan)
      first = std::make_unique<FakeNotificationServer>(bus().address(), std::vector<std::string>{});
    Service service = startService({"--notify"});
    if (first) {
      post(announcement("Track 0", "Band", 1));
      ASSERT_TRUE(service.next());
      ASSERT_TRUE(first->nextCall(kPatience));
      first.reset();  // its connection closes, as a killed server's does
    }
    for (int i = 1; i <= kAnnouncements; ++i) {
      post(announcement("Track " + std::to_string(i), "Band", 1 + i % 5));
      ASSERT_TRUE(service.next());
    }
    int started = startCount();
    EXPECT_GE(started, 1);
    EXPECT_LE(started, startsAllowed(Clock::now() - start)) << "for " << kAnnouncements << " announcements";

    auto lines = linesWithin(service, kQuietPeriod);
    // An announcement sent before the listener heard that the first server left waited
    // on it, and that is said too.
    const std::string wentAway =
        "pelquinctl: listen: notifications: the notification server went away (listening goes on)";
    if (c.serverRan && !lines.empty() && lines[0] == wentAway) lines.erase(lines.begin());
    ASSERT_EQ(lines.size(), 1u) << "said once: " << testing::PrintToString(lines);
    EXPECT_EQ(
        lines[0],
        "pelquinctl: listen: notifications: the notification server could not start: the bus started it "
        "and it exited with status 1; asked again after a growing delay, up to a minute (listening goes "
        "on)");

    FakeNotificationServer back(bus().address(), {});
    auto call = back.nextCall(kPatience);
    ASSERT_TRUE(call) << "the server that came got nothing";
    EXPECT_EQ(call->body, "Track " + std::to_string(kAnnouncements) + "\nBand");
    EXPECT_FALSE(back.nextCall(kQuietPeriod)) << "more than the newest";
  }
}

// A server that leaves while a notification waits on it: that notification is offered
// again, and waits on the bus while it starts a server (slowly here); a server that takes
// the name then gets it once, not also the copy offered again.
TEST_F(StartFailures, WhatWaitsWhileTheBusStartsAServerReachesItOnce) {
  behave("exec sleep 8");
  auto silent =
      std::make_unique<FakeNotificationServer>(bus().address(), std::vector<std::string>{},
                                               FakeNotificationServer::Answers{.notify = FakeAnswer::None});
  Service service = startService({"--notify"});
  post(announcement("Track 1", "Band", 1));
  ASSERT_TRUE(service.next());
  ASSERT_TRUE(silent->nextCall(kPatience));
  silent.reset();
  ASSERT_TRUE(eventually([&] { return startCount() == 1; })) << "the bus was not asked to start one";
  FakeNotificationServer back(bus().address(), {});
  auto call = back.nextCall(kPatience);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->body, "Track 1\nBand");
  EXPECT_FALSE(back.nextCall(kQuietPeriod)) << "given twice";
}

}  // namespace
}  // namespace e2e
