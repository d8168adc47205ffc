// The processes coming and going: the library only where the filter says, the service
// starting late or dying, the host unharmed either way.
#include <signal.h>

#include <fstream>

#include "tests/e2e/system.h"

namespace e2e {
namespace {

class Processes : public SystemTest {
protected:
  // A copy of the host app under another bundle identifier, in a root that shares the
  // staging root's libraries and dynamic-libraries folder.
  std::filesystem::path otherApp() {
    auto fakeRoot = work() / "root";
    std::filesystem::create_directories(fakeRoot / "Applications/OtherMusic.app");
    std::filesystem::create_directory_symlink(root() / "usr", fakeRoot / "usr");
    std::filesystem::create_directory_symlink(root() / "Library", fakeRoot / "Library");
    auto app = fakeRoot / "Applications/OtherMusic.app";
    std::filesystem::copy_file(hostBinary(), app / "PlayMusic");
    std::ofstream(app / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.example.OtherMusic</string></dict></plist>
)";
    return app / "PlayMusic";
  }
};

TEST_F(Processes, TheLibraryIsLoadedIntoTheMusicAppOnly) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1)}));
  auto start = host.event("start");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->at("bundle"), "com.google.PlayMusic");
  ASSERT_EQ(start->at("loaded").size(), 1u);
  EXPECT_NE(start->at("loaded")[0].get<std::string>().find("Pelquin.so"), std::string::npos);
  host.quit();
}

TEST_F(Processes, AnotherBundleGetsNoLibraryAndSendsNothing) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1), track(2)}), {}, otherApp());
  auto start = host.event("start");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->at("bundle"), "com.example.OtherMusic");
  EXPECT_EQ(start->at("loaded"), Json::array());
  ASSERT_EQ(host.command("next"), "ok");
  post("refresh");
  EXPECT_TRUE(service.quietFor());
  host.quit();
}

// The first announcement went out to nobody: the service asks for it again as it
// starts, so that status is right at once, and then gets the next change.
TEST_F(Processes, AServiceStartedAfterTheHostAsksForTheNextTrackThenGetsTheNextChange) {
  Host host = startHost(writeQueue({track(0), track(1), track(2)}));
  ASSERT_TRUE(host.event("completionReturned"));
  Service service = startService();
  expectAnnouncement(service.next(), "Track 1");
  auto status = pelquinctlRun({"status"});
  EXPECT_EQ(status.out.rfind("com.google.PlayMusic: not registered; next: \"Track 1\" by \"Artist 1\"", 0),
            0u)
      << status.out;
  ASSERT_EQ(host.command("next"), "ok");
  expectAnnouncement(service.next(), "Track 2");
  host.quit();
}

TEST_F(Processes, TheHostKeepsPlayingWhenTheServiceIsKilled) {
  auto service = std::make_unique<Service>(startService());
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}), {"--track-seconds", "0.2"});
  ASSERT_TRUE(service->next()->isRegistration());
  expectSomeAnnouncement(service->next());
  service->process().signal(SIGKILL);
  ASSERT_EQ(service->process().wait(kPatience), 128 + SIGKILL);
  // It plays on by itself to the end of the queue and still answers.
  ASSERT_TRUE(host.event("queueRanOut"));
  EXPECT_EQ(host.command("previous"), "ok");
  EXPECT_EQ(host.command("queue").rfind("ok {\"current\": 2", 0), 0u);
  host.quit();
}

}  // namespace
}  // namespace e2e
