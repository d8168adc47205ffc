// Faults around the host: the service dying and coming back, the bus daemon stopped
// while the host changes tracks, no bus at all. The host must play on, answer at once
// and quit cleanly; the library's sends must stay short and the main run loop must
// never stall (the host's --timing watch measures both).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "tests/e2e/system.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Far above a send's 50 ms deadline and the main loop's 10 ms tick, so that a loaded
// machine meets them; well below the two seconds of a stopped daemon, so that a send that
// waits for it still fails them.
constexpr double kLongestSendMs = 1000;
constexpr double kLongestStallMs = 1000;

class Faults : public SystemTest {
protected:
  // The host with its timing watch, on `env` (the test's bus unless given).
  Host startTimedHost(const std::filesystem::path& queue, std::vector<std::string> extra = {},
                      const std::optional<std::vector<std::string>>& env = std::nullopt) {
    std::vector<std::string> argv{
        hostBinary().string(), "--queue", queue.string(), "--events", "-", "--timing"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return Host(std::make_unique<ChildProcess>(argv, env.value_or(environment())));
  }

  // Quits the host, expecting a clean exit, and checks and reports its timing record.
  void quitAndCheckTiming(Host& host, const char* what) {
    ASSERT_EQ(host.command("quit"), "ok");
    auto timing = host.event("timing");
    ASSERT_EQ(host.process().wait(kPatience), 0) << host.process().pending(ChildProcess::Stream::Err);
    ASSERT_TRUE(timing);
    double send = timing->at("longestSendMs"), stall = timing->at("longestTickGapMs");
    std::cout << what << ": " << timing->at("sends") << " sends, longest " << send << " ms; "
              << timing->at("ticks") << " ticks, longest main-loop stall " << stall << " ms\n";
    RecordProperty("longestSendMs", std::to_string(send));
    RecordProperty("longestStallMs", std::to_string(stall));
    EXPECT_LT(send, kLongestSendMs);
    EXPECT_LT(stall, kLongestStallMs);
  }

  // Starts the host and stops the daemon for `stopped` at once. The registration and the
  // first announcement must each arrive within a second of the later of the daemon
  // resuming and the host having sent it (the host's event after the send: a loaded
  // machine may take longer than the stop to get the host that far).
  void expectStartThroughAStoppedBus(std::chrono::milliseconds stopped) {
    Service service = startService();
    Host host = startHost(writeQueue({track(0), track(1), track(2)}));
    bus().pause();
    std::this_thread::sleep_for(stopped);
    bus().resume();
    auto delivered = [&](const char* sentEvent) {
      EXPECT_TRUE(host.event(sentEvent)) << sentEvent;
      auto since = Clock::now();
      std::optional<Message> message = service.next();
      auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
      EXPECT_LT(took, 1000ms) << sentEvent;
      RecordProperty(std::string(sentEvent) + "ToDeliveryAfterStopOf" + std::to_string(stopped.count()) +
                         "Ms",
                     static_cast<int>(took.count()));
      return message;
    };
    auto registration = delivered("start");  // logged once the library has loaded
    ASSERT_TRUE(registration);
    EXPECT_TRUE(registration->isRegistration());
    expectAnnouncement(delivered("completionReturned"), "Track 1");
    host.quit();
  }

  // A command answered in time; how long the answer took.
  static std::chrono::milliseconds timedCommand(Host& host, const std::string& line) {
    auto start = Clock::now();
    EXPECT_EQ(host.command(line), "ok") << line;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }
};

TEST_F(Faults, AServiceKilledAndRestartedGetsTheNextChange) {
  auto service = std::make_unique<Service>(startService());
  Host host = startTimedHost(writeQueue({track(0), track(1), track(2), track(3), track(4)}));
  ASSERT_TRUE(service->next()->isRegistration());
  expectAnnouncement(service->next(), "Track 1");
  service->process().signal(SIGKILL);
  ASSERT_EQ(service->process().wait(kPatience), 128 + SIGKILL);

  ASSERT_EQ(host.command("next"), "ok");          // announced to nobody
  ASSERT_TRUE(host.event("completionReturned"));  // Track 1's
  ASSERT_TRUE(host.event("completionReturned"));  // Track 2's
  service = std::make_unique<Service>(startService());
  expectAnnouncement(service->next(), "Track 2");  // what it asks for as it starts
  ASSERT_EQ(host.command("next"), "ok");
  // Track 2's announcement, sent while no service ran, may reach the new one when the
  // daemon had not routed it yet.
  std::optional<Message> message;
  do message = service->next();
  while (message && message->title() == "Track 2");
  expectAnnouncement(message, "Track 3");
  quitAndCheckTiming(host, "service killed and restarted");
}

// The daemon keeps its socket but answers nothing: sends cannot leave, and must give up
// in time. Jumps to the last track send from the main thread (nothing next), jumps back
// from the image fetcher's (the artwork completion).
TEST_F(Faults, TheBusStoppedForTwoSecondsHoldsNothingUp) {
  Service service = startService();
  Host host = startTimedHost(writeQueue({track(0), track(1), track(2), track(3)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");

  // Two seconds at least, and ten changes at least however slow the machine.
  bus().pause();
  auto resumeAt = Clock::now() + std::chrono::seconds(2);
  std::chrono::milliseconds slowestAnswer{0};
  int changes = 0;
  while (Clock::now() < resumeAt || changes < 10) {
    slowestAnswer = std::max(slowestAnswer, timedCommand(host, changes % 2 ? "jump 0" : "jump 3"));
    ++changes;
    std::this_thread::sleep_for(100ms);
  }
  bus().resume();
  std::cout << "bus stopped: " << changes << " track changes, slowest answer " << slowestAnswer.count()
            << " ms\n";

  // Once the daemon runs again, the next change reaches the service.
  ASSERT_EQ(host.command("jump 1"), "ok");
  std::optional<Message> message;
  do message = service.next();
  while (message && message->title() != "Track 2");
  expectAnnouncement(message, "Track 2");
  quitAndCheckTiming(host, "bus stopped for 2 s");
}

// A daemon that stalls while the app starts holds the registration and the first
// announcement, which arrive once it reads again, each without waiting for a later send.
TEST_F(Faults, TheBusStoppedAsTheAppStartsLosesNothing) {
  for (int stoppedMs : {0, 30, 80, 300, 1000}) {
    SCOPED_TRACE("daemon stopped " + std::to_string(stoppedMs) + " ms");
    expectStartThroughAStoppedBus(std::chrono::milliseconds(stoppedMs));
  }
}

TEST_F(Faults, WithNoBusTheHostStartsPlaysAndQuits) {
  auto env = environment();
  for (auto& entry : env)
    if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
      entry = "DBUS_SESSION_BUS_ADDRESS=" + bus().absentAddress();
  Host host = startTimedHost(writeQueue({track(0), track(1), track(2)}), {"--track-seconds", "0.1"}, env);
  auto start = host.event("start");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->at("loaded").size(), 1u);
  ASSERT_TRUE(host.event("queueRanOut"));  // played to the end by itself
  EXPECT_EQ(host.command("jump 0"), "ok");
  EXPECT_EQ(host.command("next"), "ok");
  quitAndCheckTiming(host, "no bus");
}

TEST_F(Faults, TheBusGoingAwayMidRunLeavesTheHostPlaying) {
  Service service = startService();
  Host host =
      startTimedHost(writeQueue({track(0), track(1), track(2), track(3)}), {"--track-seconds", "0.2"});
  ASSERT_TRUE(service.next()->isRegistration());
  expectSomeAnnouncement(service.next());
  bus().kill();
  ASSERT_TRUE(host.event("queueRanOut"));
  EXPECT_EQ(host.command("previous"), "ok");
  EXPECT_EQ(host.command("jump 0"), "ok");
  quitAndCheckTiming(host, "bus gone mid-run");
}

}  // namespace
}  // namespace e2e
