// pelquinctl's command line: usage errors, the bus out of reach, the settings file.
#include <algorithm>
#include <fstream>

#include "tests/e2e/system.h"

namespace e2e {
namespace {

class Pelquinctl : public SystemTest {
protected:
  static std::size_t lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }
};

TEST_F(Pelquinctl, BadUsageIsOneLineAndStatusTwo) {
  const std::vector<std::string> cases[] = {
      {},
      {"dance"},
      {"listen", "--count"},
      {"listen", "--count", "0"},
      {"listen", "--loud"},
      {"skip", "com.unknown.app"},
      {"refresh", "a", "b"},
      {"skip", "com.soundcloud.TouchApp"},  // it has a manual-update name only
      {"settings", "com.google.PlayMusic"},
      {"settings", "com.google.PlayMusic", "maybe"},
  };
  for (const auto& args : cases) {
    auto run = pelquinctlRun(args);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(lines(run.err), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("pelquinctl: ", 0), 0u) << run.err;
  }
}

TEST_F(Pelquinctl, EveryVerbHasHelp) {
  for (const char* verb : {"listen", "skip", "refresh", "settings"}) {
    auto run = pelquinctlRun({verb, "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(std::string("usage: pelquinctl ") + verb, 0), 0u) << run.out;
  }
  EXPECT_EQ(pelquinctlRun({"--help"}).status, 0);
}

TEST_F(Pelquinctl, NoBusIsOneLineAndStatusOne) {
  std::vector<std::string> env{"HOME=" + (work() / "home").string(),
                               "DBUS_SESSION_BUS_ADDRESS=" + bus().absentAddress()};
  for (const std::vector<std::string>& args : {std::vector<std::string>{"listen"}, {"skip"}, {"refresh"}}) {
    auto run = pelquinctlRun(args, env);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("cannot reach the session bus"), std::string::npos) << run.err;
  }
}

TEST_F(Pelquinctl, SettingsKeepOtherEntries) {
  auto shown = pelquinctlRun({"settings"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("no such file"), std::string::npos) << shown.out;
  ASSERT_EQ(pelquinctlRun({"settings", "com.spotify.client", "off"}).status, 0);
  ASSERT_EQ(pelquinctlRun({"settings", "com.google.PlayMusic", "off"}).status, 0);
  ASSERT_EQ(pelquinctlRun({"settings", "com.google.PlayMusic", "on"}).status, 0);
  shown = pelquinctlRun({"settings"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("com.spotify.client: off"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("com.google.PlayMusic: on"), std::string::npos) << shown.out;
}

TEST_F(Pelquinctl, AnUnreadableSettingsFileIsNotOverwritten) {
  auto file = work() / "home/Library/Preferences" / (std::string(PELQUIN_SERVICE_ID) + ".plist");
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "not a property list";
  auto run = pelquinctlRun({"settings", "com.google.PlayMusic", "off"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lines(run.err), 1u) << run.err;
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a property list");
}

TEST_F(Pelquinctl, ListenCountsAndSavesArtwork) {
  auto art = work() / "art";
  Service service = startService({"--count", "2", "--artwork-dir", art.string()});
  Host host = startHost(writeQueue({track(0), track(1)}));
  ASSERT_TRUE(service.next()->isRegistration());
  auto message = service.next();
  expectAnnouncement(message, "Track 1");
  EXPECT_EQ(service.process().wait(kPatience), 0);
  std::string file = message->userInfo.at("/metadata/artwork/file"_json_pointer);
  EXPECT_EQ(std::filesystem::path(file).parent_path(), art);
  EXPECT_EQ(std::filesystem::file_size(file), message->userInfo.at("/metadata/artwork/bytes"_json_pointer));
  host.quit();
}

}  // namespace
}  // namespace e2e
