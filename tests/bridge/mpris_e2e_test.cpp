// pelquin-bridge mpris between the real programs: the stand-in music app as a plain
// MPRIS player (its library not loaded: the loader's root, PELQUIN_ROOT, is a folder
// without it), the bridge following it, and `pelquinctl listen` receiving what the
// bridge announces, each on the test's private bus.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/bridge/mpris_system.h"

namespace e2e {
namespace {

constexpr const char* kApp = "org.mpris.MediaPlayer2.PlayMusic";

class MprisBridge : public BridgeSystemTest {
protected:
  // The host with no library injected, playing `queue` as a player does, read from its
  // standard input and its event log.
  Host startPlayer(const std::filesystem::path& queue) {
    std::filesystem::create_directories(work() / "no-library");
    auto env = environment();
    env.push_back("PELQUIN_ROOT=" + (work() / "no-library").string());
    Host host(std::make_unique<ChildProcess>(
        std::vector<std::string>{hostBinary().string(), "--queue", queue.string(), "--events", "-"}, env));
    auto start = host.event("start");
    EXPECT_TRUE(start && start->at("loaded").empty()) << (start ? start->dump() : "no start event");
    return host;
  }

  void postCommand(const std::string& word) { BridgeSystemTest::postCommand(word, kApp); }
  std::optional<Message> refreshed(Service& service) { return BridgeSystemTest::refreshed(service, kApp); }
};

TEST_F(MprisBridge, TheAppsNextTrackGoesToTheServiceAndItsCommandsComeBack) {
  Service service = startService();
  auto bridge = startBridge({"--player", "PlayMusic"});
  Host host = startPlayer(writeQueue({track(0), track(1), track(2), track(3)}));
  auto registration = service.next();
  ASSERT_TRUE(registration && registration->isRegistration()) << (registration ? registration->name : "none");
  EXPECT_EQ(registration->userInfo.value("app", ""), kApp);
  auto first = service.next();
  expectAnnouncement(first, "Track 1");
  EXPECT_EQ(first->subtitle(), "Artist 1");
  EXPECT_EQ(first->userInfo.value("app", ""), kApp);

  EXPECT_EQ(host.command("next"), "ok");
  expectAnnouncement(service.next(), "Track 2");
  expectAnnouncement(refreshed(service), "Track 2");

  // Skip removes the announced track from the player's own queue; the player's change
  // then tells the next one.
  postCommand("skipNext");
  EXPECT_TRUE(host.queueWhen([](const Json& q) { return q["tracks"].size() == 3; }));
  expectAnnouncement(service.next(), "Track 3");

  EXPECT_EQ(host.command("next"), "ok");
  auto end = service.next();
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->announcesNothing()) << end->userInfo.dump();
  EXPECT_EQ(host.command("previous"), "ok");
  expectAnnouncement(service.next(), "Track 3");

  // The player quitting: nothing is next.
  host.quit();
  auto gone = service.next();
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->announcesNothing()) << gone->userInfo.dump();
  bridge->signal(SIGTERM);
  EXPECT_EQ(bridge->wait(kPatience), 0) << bridge->pending(ChildProcess::Stream::Err);
}

TEST_F(MprisBridge, AnAppSwitchedOffIsNotRegisteredButStillAnnounced) {
  ASSERT_EQ(pelquinctlRun({"settings", kApp, "off"}).status, 0);
  Service service = startService();
  auto bridge = startBridge();
  Host host = startPlayer(writeQueue({track(0), track(1)}));
  expectAnnouncement(service.next(), "Track 1");
  EXPECT_TRUE(service.quietFor());
}

// The second app finds the name taken and owns ….instance<pid>: an app of its own.
TEST_F(MprisBridge, ASecondInstanceIsAnAppOfItsOwn) {
  Service service = startService();
  auto bridge = startBridge();
  Host one = startPlayer(writeQueue({track(0), track(1)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  Host two = startPlayer(writeQueue({track(2), track(3)}));
  auto registration = service.next();
  ASSERT_TRUE(registration && registration->isRegistration());
  EXPECT_EQ(registration->userInfo.value("app", ""), std::string(kApp) + "-2");
  auto second = service.next();
  expectAnnouncement(second, "Track 3");
  EXPECT_EQ(second->userInfo.value("app", ""), std::string(kApp) + "-2");
}

TEST_F(MprisBridge, ABadOptionIsOneLineAndStatus2) {
  auto bad = startBridge({"--colour"});
  EXPECT_EQ(bad->wait(kPatience), 2);
  EXPECT_EQ(bad->readLine(ChildProcess::Stream::Err, kPatience),
            "pelquin-bridge: mpris: unknown option \"--colour\"");
}

}  // namespace
}  // namespace e2e
