// A player of the test's own followed by the MPRIS source: what it announces as the
// player's list, current track, loop and shuffle change, and what a skip does.
#include <gtest/gtest.h>

#include "tests/bridge/mpris_fake_player.h"
#include "tests/bridge/mpris_players.h"
#include "tests/support/temp_dir.h"

namespace bridge::mpris::test {
namespace {

constexpr const char* kFakeName = "org.mpris.MediaPlayer2.fake";

class MprisPlayer : public MprisPlayers {
protected:
  // A player of three tracks, the first one current; track 2's cover is a file.
  std::unique_ptr<FakePlayer> threeTracks(const char* name = kFakeName) {
    auto fake = std::make_unique<FakePlayer>(loop(), name);
    fake->tracks = {"/t/1", "/t/2", "/t/3"};
    fake->current = "/t/1";
    fake->metadata["/t/2"] = {"Two", "Artist 2", "file://" + art_.write("two.png", "cover of two")};
    fake->metadata["/t/3"] = {"Three", "Artist 3", "https://example.org/three.png"};
    fake->metadata["/t/1"] = {"One", "Artist 1", ""};
    return fake;
  }
  void moveTo(FakePlayer& fake, const std::string& track) {
    fake.current = track;
    fake.invalidate(kPlayerInterface, {"Metadata"});
  }

  pelquin::test::TempDir art_;
};

TEST_F(MprisPlayer, AnnouncesWhatFollowsTheCurrentTrackAsThePlayerChanges) {
  auto fake = threeTracks();
  auto first = next();
  ASSERT_EQ(idOf(first), "/t/2");
  EXPECT_EQ(first->next->metadata.title, "Two");
  EXPECT_EQ(first->next->metadata.subtitle(), "Artist 2");
  ASSERT_TRUE(first->cover);
  EXPECT_EQ(std::string(first->cover->begin(), first->cover->end()), "cover of two");
  EXPECT_EQ(fake->metadataAsked.back(), std::vector<std::string>{"/t/2"});

  moveTo(*fake, "/t/2");
  auto second = next();
  ASSERT_EQ(idOf(second), "/t/3");
  EXPECT_FALSE(second->cover);
  EXPECT_TRUE(said("mpris:artUrl is not a file:// URL (the bridge reads local files only): no artwork"));

  moveTo(*fake, "/t/3");
  EXPECT_EQ(idOf(next()), "nothing");
  fake->loopStatus = "Playlist";
  fake->invalidate(kPlayerInterface, {"LoopStatus"});
  EXPECT_EQ(idOf(next()), "/t/1");
  fake->shuffle = true;
  fake->invalidate(kPlayerInterface, {"Shuffle"});
  EXPECT_EQ(idOf(next()), "nothing");
  fake->shuffle = false;
  fake->tracks.emplace_back("/t/4");
  fake->invalidate(kPlayerInterface, {"Shuffle"});
  EXPECT_EQ(idOf(next()), "/t/4");
  fake->tracks = {"/t/3", "/t/2"};
  fake->emitTrackRemoved("/t/4");
  EXPECT_EQ(idOf(next()), "/t/2");
  fake->loopStatus = "Track";
  fake->invalidate(kTrackListInterface, {"Tracks"});
  EXPECT_EQ(idOf(next()), "/t/3");

  // A change that leaves the next track as it was announces nothing; a refresh does.
  fake->invalidate(kTrackListInterface, {"Tracks"});
  EXPECT_TRUE(quietFor());
  player(kFakeName)->refresh();
  EXPECT_EQ(idOf(next()), "/t/3");
  // The cover's line was said once, however often its track came.
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 std::string(kFakeName) +
                     ": mpris:artUrl is not a file:// URL (the bridge reads local files only): no artwork"),
      1);

  fake->quit();
  EXPECT_EQ(idOf(next()), "nothing");
  EXPECT_TRUE(until([&] { return player(kFakeName) == nullptr; }));
}

TEST_F(MprisPlayer, APlayerAlreadyRunningAtStartIsFoundAndOneWithoutATrackListIsToldOnce) {
  FakePlayer plain(loop(), "org.mpris.MediaPlayer2.plain");
  plain.serveTrackList = false;
  ASSERT_TRUE(until([&] { return plain.ownsName(); }));
  auto fake = threeTracks();
  ASSERT_TRUE(until([&] { return fake->ownsName(); }));
  watch("");  // both are found by listing the names
  EXPECT_TRUE(said("org.mpris.MediaPlayer2.plain: no track list, nothing to announce"));
  EXPECT_EQ(idOf(next()), "/t/2");
  EXPECT_EQ(appIds, std::vector<std::string>{kFakeName});
  plain.invalidate(kTrackListInterface, {"Tracks"});
  EXPECT_TRUE(quietFor());
}

TEST_F(MprisPlayer, SkipRemovesTheAnnouncedTrackOnlyWhenItIsStillNextAndTheListIsEditable) {
  auto fake = threeTracks();
  ASSERT_EQ(idOf(next()), "/t/2");
  player(kFakeName)->skip();
  ASSERT_TRUE(until([&] { return !fake->removed.empty(); }));
  EXPECT_EQ(fake->removed, std::vector<std::string>{"/t/2"});

  // The player moved on without a word: what was announced is current now.
  fake->current = "/t/2";
  player(kFakeName)->skip();
  EXPECT_TRUE(said("skip: the track announced is no longer next; nothing is removed"));

  moveTo(*fake, "/t/2");
  ASSERT_EQ(idOf(next()), "/t/3");
  fake->canEditTracks = false;
  player(kFakeName)->skip();
  EXPECT_TRUE(said("skip: the player does not let tracks be removed (CanEditTracks is not true)"));
  EXPECT_EQ(fake->removed.size(), 1U);
}

// Both of VLC's names are one player; names that map to one id are two, the second
// with a suffix; --player follows its player alone.
TEST_F(MprisPlayer, EachPlayerIsFollowedOnceUnderAnIdOfItsOwn) {
  watch("twin");
  auto twin = threeTracks("org.mpris.MediaPlayer2.twin");
  auto other = threeTracks("org.mpris.MediaPlayer2.other");
  ASSERT_EQ(idOf(next()), "/t/2");
  FakePlayer instance(loop(), "org.mpris.MediaPlayer2.twin.instance42");
  EXPECT_TRUE(said("org.mpris.MediaPlayer2.twin.instance42: the same player as org.mpris.MediaPlayer2.twin"));
  EXPECT_EQ(appIds, std::vector<std::string>{"org.mpris.MediaPlayer2.twin"});

  watch("");
  auto dashed = threeTracks("org.mpris.MediaPlayer2.a-b");
  auto underscored = threeTracks("org.mpris.MediaPlayer2.a_b");
  ASSERT_TRUE(until([&] { return appIds.size() == 4; })) << appIds.size();
  std::vector<std::string> ids = appIds;
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"org.mpris.MediaPlayer2.a-b", "org.mpris.MediaPlayer2.a-b-2",
                                           "org.mpris.MediaPlayer2.other", "org.mpris.MediaPlayer2.twin"}));
}

}  // namespace
}  // namespace bridge::mpris::test
