// The MPRIS source's pure rules: app ids from bus names, the next track from Tracks,
// LoopStatus and Shuffle, and which cover URLs name a file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/bridge/mpris/app_id.h"
#include "desktop/bridge/mpris/art_file.h"
#include "desktop/bridge/mpris/next_track.h"
#include "desktop/shared/bundle_identifier.h"

namespace bridge::mpris {
namespace {

// An instance suffix is dropped only when digits alone follow the word and something is left
// before it, so "vlc.instance12x" stays whole. Underscores become hyphens: "a_b.instance9" loses
// its suffix and ends as "a-b".
TEST(MprisAppId, IsTheBusNameWithoutItsInstanceAndWithOnlyTheRuleCharacters) {
  struct Case {
    const char* busName;
    const char* id;
  } cases[] = {
      {"org.mpris.MediaPlayer2.vlc", "org.mpris.MediaPlayer2.vlc"},
      {"org.mpris.MediaPlayer2.vlc.instance4711", "org.mpris.MediaPlayer2.vlc"},
      {"org.mpris.MediaPlayer2.PlayMusic.instance12", "org.mpris.MediaPlayer2.PlayMusic"},
      // The instance is the player's whole own name: nothing else would be left.
      {"org.mpris.MediaPlayer2.instance3", "org.mpris.MediaPlayer2.instance3"},
      {"org.mpris.MediaPlayer2.vlc.instance", "org.mpris.MediaPlayer2.vlc.instance"},
      {"org.mpris.MediaPlayer2.vlc.instance12x", "org.mpris.MediaPlayer2.vlc.instance12x"},
      {"org.mpris.MediaPlayer2.my_player", "org.mpris.MediaPlayer2.my-player"},
      {"org.mpris.MediaPlayer2.a_b.instance9", "org.mpris.MediaPlayer2.a-b"},
  };
  for (const auto& c : cases) EXPECT_EQ(baseAppId(c.busName), c.id) << c.busName;
}

// The prefix includes its final dot, and at least one character must follow it.
TEST(MprisAppId, PlayerNamesAreThePrefixAndMore) {
  EXPECT_TRUE(isPlayerName("org.mpris.MediaPlayer2.vlc"));
  EXPECT_FALSE(isPlayerName("org.mpris.MediaPlayer2."));
  EXPECT_FALSE(isPlayerName("org.mpris.MediaPlayer2"));
  EXPECT_FALSE(isPlayerName("org.mpris.MediaPlayer3.vlc"));
}

// The calls build on each other: ids holds what was taken by the lines before, so their order
// decides the suffixes.
TEST(MprisAppId, StaysUniqueAmongRunningPlayersAndIsFreedWhenOneGoes) {
  AppIds ids;
  EXPECT_EQ(ids.take("org.mpris.MediaPlayer2.vlc.instance1"), "org.mpris.MediaPlayer2.vlc");
  EXPECT_EQ(ids.take("org.mpris.MediaPlayer2.vlc.instance2"), "org.mpris.MediaPlayer2.vlc-2");
  EXPECT_EQ(ids.take("org.mpris.MediaPlayer2.my_player"), "org.mpris.MediaPlayer2.my-player");
  // The two bus names differ, but both map to "my-player", so the clash is found on the mapped id
  // and not on the name.
  EXPECT_EQ(ids.take("org.mpris.MediaPlayer2.my-player"), "org.mpris.MediaPlayer2.my-player-2");
  EXPECT_EQ(ids.take("org.mpris.MediaPlayer2.vlc"), "org.mpris.MediaPlayer2.vlc-3");
  // At this point the plain id, "-2" and "-3" are taken. Freeing "-2" opens a gap, and the next
  // player gets that lowest free number rather than "-4".
  ids.release("org.mpris.MediaPlayer2.vlc-2");
  EXPECT_EQ(ids.take("org.mpris.MediaPlayer2.vlc.instance5"), "org.mpris.MediaPlayer2.vlc-2");
}

TEST(MprisAppId, ANameTooLongForItsSuffixGetsNone) {
  // The prefix "org.mpris.MediaPlayer2." is 23 bytes, so the name is exactly as long as an
  // identifier may be.
  std::string name = "org.mpris.MediaPlayer2." + std::string(sim::kMaxBundleIdentifierBytes - 23, 'a');
  AppIds ids;
  EXPECT_EQ(ids.take(name), name);
  // Without its instance this is the id already taken, and a suffix such as "-2" would pass the
  // limit. The answer is no id, rather than a cut or a duplicate one.
  EXPECT_EQ(ids.take(name + ".instance7"), std::nullopt);
}

// One row of the table: the player's list and state, and the id expected next, where nullopt means
// that nothing can be announced.
struct NextCase {
  std::vector<std::string> tracks;
  std::optional<std::string> current;
  Loop loop;
  bool shuffle;
  std::optional<std::string> next;
};

// Feeds the list to the scan one entry at a time. The scan is given the current id before the
// first entry, since it has to recognise that id as it goes by and does not hold the list to
// search afterwards.
std::optional<std::string> nextOf(const NextCase& c) {
  TrackScan scan(c.current);
  for (const auto& t : c.tracks) scan.add(t);
  return nextTrack(scan, c.loop, c.shuffle);
}

TEST(MprisNextTrack, FollowsTheListLoopAndShuffleAsMprisDefinesThem) {
  using V = std::vector<std::string>;
  const V abc{"/t/a", "/t/b", "/t/c"};
  // With a, b, c and c current, Loop::None ends the list and gives nothing, while Loop::Playlist
  // wraps round to a. Shuffle outranks even Loop::Track, and a current track the list does not
  // hold gives nothing under any loop tried here.
  NextCase cases[] = {
      {abc, "/t/a", Loop::None, false, "/t/b"},
      {abc, "/t/b", Loop::Playlist, false, "/t/c"},
      {abc, "/t/c", Loop::None, false, std::nullopt},
      {abc, "/t/c", Loop::Playlist, false, "/t/a"},
      // A looping track plays again wherever it is in the list.
      {abc, "/t/c", Loop::Track, false, "/t/c"},
      {abc, "/t/a", Loop::Track, false, "/t/a"},
      // Shuffle: the list's order is not the play order.
      {abc, "/t/a", Loop::None, true, std::nullopt},
      {abc, "/t/c", Loop::Playlist, true, std::nullopt},
      {abc, "/t/a", Loop::Track, true, std::nullopt},
      // No current track, or one the list does not hold.
      {abc, std::nullopt, Loop::Playlist, false, std::nullopt},
      {abc, "/org/mpris/MediaPlayer2/TrackList/NoTrack", Loop::None, false, std::nullopt},
      {abc, "/t/z", Loop::Track, false, std::nullopt},
      {{}, "/t/a", Loop::Playlist, false, std::nullopt},
      {V{"/t/a"}, "/t/a", Loop::None, false, std::nullopt},
      {V{"/t/a"}, "/t/a", Loop::Playlist, false, "/t/a"},
      // An id twice (which MPRIS forbids): its first place counts.
      {V{"/t/a", "/t/b", "/t/a", "/t/c"}, "/t/a", Loop::None, false, "/t/b"},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the message spells out the inputs to tell which one failed.
    EXPECT_EQ(nextOf(c), c.next) << "current " << c.current.value_or("none") << ", loop "
                                 << static_cast<int>(c.loop) << ", shuffle " << c.shuffle << ", "
                                 << c.tracks.size() << " tracks";
  }
}

TEST(MprisNextTrack, AMillionEntriesKeepThreeIds) {
  // The current track is the last but one of 0 to 999999, so the scan must still pick up an entry
  // after nearly the whole list has gone by.
  TrackScan scan(std::string("/t/999998"));
  for (int i = 0; i < 1000000; ++i) scan.add("/t/" + std::to_string(i));
  EXPECT_EQ(scan.size(), 1000000U);
  EXPECT_EQ(nextTrack(scan, Loop::None, false), "/t/999999");
  // The first id has to be kept from the start, as it is what a playlist loop wraps round to when
  // the last track is current.
  EXPECT_EQ(scan.first(), "/t/0");
}

// The scheme matches in either case, and the host may be empty, absent or localhost. Escapes are
// decoded, so "%2B" becomes a plus, while a literal plus stays one and is not read as a space. An
// escaped NUL, a query, a fragment, a raw space or a relative path makes the URL NotAUrl, which is
// kept apart from a foreign host or scheme.
TEST(MprisArtFile, OnlyAFileUrlOfThisMachineNamesAPath) {
  using R = std::variant<std::string, NotAFile>;
  struct Case {
    const char* url;
    R result;
  } cases[] = {
      {"file:///home/u/cover.png", std::string("/home/u/cover.png")},
      {"file://localhost/home/u/cover.png", std::string("/home/u/cover.png")},
      {"FILE:///a/b", std::string("/a/b")},
      {"file:/a/b", std::string("/a/b")},
      {"file:///a%20b/c%2Bd+e.png", std::string("/a b/c+d+e.png")},
      {"file:///caf%C3%A9.jpg", std::string("/caf\xc3\xa9.jpg")},
      {"file://elsewhere/a.png", NotAFile::OtherHost},
      {"http://example.org/a.png", NotAFile::OtherScheme},
      {"https://example.org/a.png", NotAFile::OtherScheme},
      {"data:image/png;base64,AAAA", NotAFile::OtherScheme},
      {"/home/u/cover.png", NotAFile::NotAUrl},
      {"file:relative.png", NotAFile::NotAUrl},
      {"file:///a%00.png", NotAFile::NotAUrl},
      {"file:///a.png?x=1", NotAFile::NotAUrl},
      {"file:///a.png#part", NotAFile::NotAUrl},
      {"file:///a b.png", NotAFile::NotAUrl},
      {"", NotAFile::NotAUrl},
  };
  for (const auto& c : cases) EXPECT_EQ(artFilePath(c.url), c.result) << c.url;
}

}  // namespace
}  // namespace bridge::mpris
