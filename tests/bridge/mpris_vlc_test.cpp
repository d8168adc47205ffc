// pelquin-bridge mpris following VLC 3 (cvlc with its D-Bus control), which says it has
// no track list and serves one, and owns two names from one process. VLC refuses to
// run as root: as root the test runs it as nobody, on a bus that admits nobody.
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "common/bus_ptr.h"
#include "common/session_bus.h"
#include "tests/bridge/bridge_system.h"
#include "tests/support/child_process.h"

namespace e2e {
namespace {

constexpr const char* kVlc = "org.mpris.MediaPlayer2.vlc";
constexpr const char* kVlcUser = "nobody";

// Silence in a WAV file VLC plays: long enough that no track ends during the test.
void writeWav(const std::filesystem::path& path) {
  constexpr std::uint32_t kRate = 8000, kBytes = kRate * 2 * 60;
  auto le = [](std::ofstream& out, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  std::ofstream out(path, std::ios::binary);
  out << "RIFF";
  le(out, 36 + kBytes, 4);
  out << "WAVEfmt ";
  le(out, 16, 4), le(out, 1, 2), le(out, 1, 2), le(out, kRate, 4), le(out, kRate * 2, 4), le(out, 2, 2),
      le(out, 16, 2);
  out << "data";
  le(out, kBytes, 4);
  out << std::string(kBytes, '\0');
}

class MprisVlc : public bridge_test::BridgeTest {
protected:
  void SetUp() override {
    if (!pelquin::test::findProgram("cvlc")) GTEST_SKIP() << "skipped: cvlc is not installed";
    if (::geteuid() == 0) {
      auto setpriv = pelquin::test::findProgram("setpriv");
      if (!setpriv) GTEST_SKIP() << "skipped: setpriv is not installed (VLC refuses root)";
      setpriv_ = *setpriv;
    }
    BridgeTest::SetUp();
    if (IsSkipped()) return;
    // The media, its playlist and VLC's home, where VLC's user can reach them.
    ASSERT_EQ(::chmod(media_.path().c_str(), 0755), 0);
    std::filesystem::path dir = media_.path();
    std::filesystem::create_directories(dir / "home");
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown((dir / "home").c_str(), 65534, 65534), 0);
    }
    std::string tracks;
    for (int i = 1; i <= 3; ++i) {
      std::string n = std::to_string(i);
      writeWav(dir / ("t" + n + ".wav"));
      std::filesystem::copy_file(cover(i), dir / ("c" + n + ".png"));
      tracks += "<track><location>file://" + (dir / ("t" + n + ".wav")).string() + "</location><title>Song " +
                n + "</title><creator>Singer " + n + "</creator><image>file://" +
                (dir / ("c" + n + ".png")).string() + "</image></track>\n";
    }
    std::ofstream(dir / "list.xspf")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<playlist xmlns=\"http://xspf.org/ns/0/\" version=\"1\"><trackList>\n"
        << tracks << "</trackList></playlist>\n";
  }

  pelquin::test::PrivateBus::Options busOptions() override {
    pelquin::test::PrivateBus::Options options;
    if (::geteuid() == 0) options.alsoAdmit = kVlcUser;
    return options;
  }

  std::unique_ptr<ChildProcess> startVlc() {
    std::vector<std::string> argv{*pelquin::test::findProgram("cvlc"),
                                  "--intf",
                                  "dummy",
                                  "--control",
                                  "dbus",
                                  "--aout",
                                  "adummy",
                                  "--no-video",
                                  "--start-paused",
                                  media_.path() + "/list.xspf"};
    if (::geteuid() == 0)
      argv.insert(argv.begin(), {setpriv_, "--reuid=65534", "--regid=65534", "--clear-groups"});
    std::vector<std::string> env;
    for (const auto& e : environment())
      if (e.rfind("HOME=", 0) != 0) env.push_back(e);
    env.push_back("HOME=" + media_.path() + "/home");
    return std::make_unique<ChildProcess>(argv, env);
  }

  // Calls MEMBER of VLC's Player or TrackList; false when it fails.
  bool callVlc(const char* interface, const char* member) {
    sim::BusPtr bus = sim::openSessionBus().bus;
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus.get(), kVlc, "/org/mpris/MediaPlayer2", interface, member, &e, &reply, "");
    sim::BusMessagePtr owned(reply);
    sd_bus_error_free(&e);
    return r >= 0;
  }

  // How many tracks VLC lists; -1 when it does not answer.
  int vlcTracks() {
    sim::BusPtr bus = sim::openSessionBus().bus;
    sd_bus_message* reply = nullptr;
    if (sd_bus_get_property(bus.get(), kVlc, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.TrackList",
                            "Tracks", nullptr, &reply, "ao") < 0)
      return -1;
    sim::BusMessagePtr owned(reply);
    int n = 0;
    const char* path = nullptr;
    if (sd_bus_message_enter_container(reply, 'a', "o") < 0) return -1;
    while (sd_bus_message_read_basic(reply, 'o', &path) > 0) ++n;
    return n;
  }

  pelquin::test::TempDir media_;
  std::string setpriv_;
};

void expectSong(const std::optional<Message>& message, const std::string& title, const std::string& singer) {
  expectAnnouncement(message, title);
  if (!message) return;
  EXPECT_EQ(message->subtitle(), singer);  // VLC gives the artist, no album artist
  EXPECT_EQ(message->userInfo.value("app", ""), kVlc);
}

TEST_F(MprisVlc, TheNextTrackFromVlcsListMovesWithItAndASkipRemovesIt) {
  Service service = startService();
  auto bridge = startBridge({"mpris", "--player", "vlc"});
  auto vlc = startVlc();
  auto registration = service.next();
  ASSERT_TRUE(registration && registration->isRegistration()) << (registration ? registration->name : "none");
  EXPECT_EQ(registration->userInfo.value("app", ""), kVlc);
  // VLC owns its name before it has read the playlist: nothing is next until it has.
  auto first = service.next();
  if (first && first->announcesNothing()) first = service.next();
  expectSong(first, "Song 2", "Singer 2");

  ASSERT_TRUE(callVlc("org.mpris.MediaPlayer2.Player", "Next"));
  expectSong(service.next(), "Song 3", "Singer 3");
  expectSong(refreshUntilAnnounced(service, kVlc), "Song 3", "Singer 3");

  postCommand("skip", kVlc);
  auto after = service.next();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->announcesNothing()) << after->userInfo.dump();
  EXPECT_EQ(vlcTracks(), 2);

  ASSERT_TRUE(callVlc("org.mpris.MediaPlayer2.Player", "Previous"));
  expectSong(service.next(), "Song 2", "Singer 2");
  ASSERT_TRUE(callVlc("org.mpris.MediaPlayer2", "Quit"));
  auto gone = service.next();
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->announcesNothing()) << gone->userInfo.dump();
  EXPECT_TRUE(vlc->wait(kPatience));
  // Its second name was one player with the first: nothing was announced twice.
  std::string said = bridge->pending(ChildProcess::Stream::Err);
  EXPECT_NE(said.find("the same player as"), std::string::npos) << said;
}

}  // namespace
}  // namespace e2e
