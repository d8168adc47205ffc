// The bridge against a real MPD: what it announces as MPD plays, as the queue changes,
// and in each of MPD's modes.
#include "tests/bridge/mpd_fixture.h"

namespace bridge_test {
namespace {

class MpdAnnounce : public MpdTest {};

TEST_F(MpdAnnounce, FollowsThePlayerAndTheQueue) {
  mpd().command("play 0");
  Service service = startService();
  auto bridge = startMpdBridge();
  ASSERT_TRUE(isRegistration(service.next()));
  expectNext(service.next(), "Two", "Artist 2");  // no album artist: the artist
  // Refresh announces again, unchanged.
  expectNext(refreshUntilAnnounced(service), "Two", "Artist 2");
  mpd().mpc({"-q", "next"});
  expectNext(service.next(), "Three", "Album Artist 3");
  // A queue edit that takes the next song away.
  mpd().mpc({"-q", "del", "3"});
  expectNext(service.next(), "Four", "Album Artist 4");
  // The last song: nothing is next.
  mpd().command("play 3");
  EXPECT_TRUE(announcesNothing(service.next()));
  // A pause changes nothing that is next: nothing is sent.
  mpd().command("pause 1");
  EXPECT_TRUE(service.quietFor());
}

struct ModeCase {
  const char* name;
  std::vector<std::string> commands;  // after "play 1" (Two)
  const char* next;                   // "" for nothing; "?" for MPD's own pick
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class MpdModes : public MpdTest, public ::testing::WithParamInterface<ModeCase> {};

// Each row of the README's table, set before the bridge starts: its first announcement.
TEST_P(MpdModes, AnnouncesWhatMpdWillPlayByItself) {
  const ModeCase& c = GetParam();
  mpd().command("play 1");
  for (const auto& command : c.commands) ASSERT_EQ(mpd().command(command), "OK\n") << command;
  Service service = startService();
  auto bridge = startMpdBridge();
  ASSERT_TRUE(isRegistration(service.next()));
  auto message = service.next();
  ASSERT_TRUE(message);
  std::string expected = c.next;
  if (expected == "?") {
    auto status = mpd().status();
    ASSERT_TRUE(status.contains("nextsongid"));
    auto song = mpd().command("playlistid " + status["nextsongid"]);
    auto title = song.find("Title: ");
    ASSERT_NE(title, std::string::npos) << song;
    expected = song.substr(title + 7, song.find('\n', title) - title - 7);
  }
  if (expected.empty())
    EXPECT_TRUE(message->announcesNothing()) << message->userInfo.dump();
  else
    expectNext(message, expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, MpdModes,
                         ::testing::Values(ModeCase{"playing", {}, "Three"},
                                           ModeCase{"paused", {"pause 1"}, "Three"},
                                           ModeCase{"stopped", {"stop"}, "Three"},
                                           ModeCase{"singleWithoutRepeat", {"single 1"}, ""},
                                           ModeCase{"singleWithRepeat", {"single 1", "repeat 1"}, "Two"},
                                           ModeCase{"oneshot", {"single oneshot"}, ""},
                                           ModeCase{"oneshotWithRepeat", {"single oneshot", "repeat 1"}, ""},
                                           ModeCase{"consume", {"consume 1"}, "Three"},
                                           ModeCase{"random", {"random 1"}, "?"},
                                           ModeCase{"lastSong", {"play 4"}, ""},
                                           ModeCase{"lastSongWithRepeat", {"play 4", "repeat 1"}, "One"}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace bridge_test
