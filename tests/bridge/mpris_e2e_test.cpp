// pelquin-bridge mpris between the real programs: the stand-in music app as a plain
// MPRIS player (its library not loaded: the loader's root, PELQUIN_ROOT, is a folder
// without it), the bridge following it, and `pelquinctl listen` receiving what the
// bridge announces, each on the test's private bus.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/bridge/bridge_system.h"

namespace e2e {
namespace {

constexpr const char* kApp = "org.mpris.MediaPlayer2.PlayMusic";

class MprisBridge : public bridge_test::BridgeTest {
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

  std::unique_ptr<ChildProcess> startMpris(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "mpris");
    return startBridge(options);
  }
};

TEST_F(MprisBridge, TheAppsNextTrackGoesToTheServiceAndItsCommandsComeBack) {
  Service service = startService();
  auto bridge = startMpris({"--player", "PlayMusic"});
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
  expectAnnouncement(refreshUntilAnnounced(service, kApp), "Track 2");

  // Skip removes the announced track from the player's own queue; the player's change
  // then tells the next one.
  postCommand("skip", kApp);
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
  auto bridge = startMpris();
  Host host = startPlayer(writeQueue({track(0), track(1)}));
  expectAnnouncement(service.next(), "Track 1");
  EXPECT_TRUE(service.quietFor());
}

// A listener that starts after the player and the bridge, or again after another one
// quit, hears the registration and what is next without any command.
TEST_F(MprisBridge, ALaterListenerHearsTheRegistrationAndTheNextTrack) {
  auto bridge = startMpris();
  Host host = startPlayer(writeQueue({track(0), track(1)}));
  for (int round = 0; round < 2; ++round) {
    Service service = startService();
    // The bridge may still be sending its first announcement as the listener starts.
    auto first = service.next();
    ASSERT_TRUE(first);
    if (!first->isRegistration()) {
      expectAnnouncement(first, "Track 1");
      first = service.next();
      ASSERT_TRUE(first);
    }
    ASSERT_TRUE(first->isRegistration()) << "round " << round << ": " << first->userInfo.dump();
    expectAnnouncement(service.next(), "Track 1");
  }
}

// The second app finds the name taken and owns ….instance<pid>: an app of its own.
TEST_F(MprisBridge, ASecondInstanceIsAnAppOfItsOwn) {
  Service service = startService();
  auto bridge = startMpris();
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

// Covers that are no picture to read: each track is announced without artwork, and each
// kind of fault is one line (a second FIFO-like file says nothing new).
TEST_F(MprisBridge, ACoverThatIsNoReadablePictureIsLeftOutWithALine) {
  std::filesystem::path dir = work() / "covers";
  std::filesystem::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::ofstream(dir / "notes.txt") << "not a picture";
  std::filesystem::create_symlink(dir / "notes.txt", dir / "link.png");
  std::ofstream(dir / "huge.png").close();
  std::filesystem::resize_file(dir / "huge.png", std::uintmax_t{1} << 30);  // sparse
  struct Case {
    std::filesystem::path cover;
    std::string line;  // "": said before
  } cases[] = {
      {dir / "fifo", "mpris:artUrl names no regular file (a FIFO, a device, a socket): no artwork"},
      {"/dev/zero", ""},
      {dir / "link.png", "mpris:artUrl names neither a PNG nor a JPEG: no artwork"},
      {dir / "folder", "mpris:artUrl names a folder, not a file: no artwork"},
      {dir / "huge.png", "mpris:artUrl names a file larger than 16 MiB: no artwork"},
  };
  std::vector<Json> tracks{track(0)};
  for (const auto& c : cases)
    tracks.push_back({{"title", c.cover.filename().string()}, {"albumArtist", "A"}, {"artwork", c.cover}});
  Service service = startService();
  auto bridge = startMpris();
  Host host = startPlayer(writeQueue(tracks));
  ASSERT_TRUE(service.next()->isRegistration());
  for (const auto& c : cases) {
    auto message = service.next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->title(), c.cover.filename().string());
    EXPECT_FALSE(message->userInfo.contains("/metadata/artwork"_json_pointer)) << message->userInfo.dump();
    if (!c.line.empty()) {
      EXPECT_EQ(bridge->readLine(ChildProcess::Stream::Err, kPatience),
                std::string("pelquin-bridge: mpris: ") + kApp + ": " + c.line);
    }
    EXPECT_EQ(host.command("next"), "ok");
  }
}

TEST_F(MprisBridge, ABadOptionIsOneLineAndStatus2) {
  auto bad = startMpris({"--colour"});
  EXPECT_EQ(bad->wait(kPatience), 2);
  EXPECT_EQ(bad->readLine(ChildProcess::Stream::Err, kPatience),
            "pelquin-bridge: mpris: unknown option \"--colour\"");
}

}  // namespace
}  // namespace e2e
