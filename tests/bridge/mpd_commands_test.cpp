// Skip and refresh for the MPD app, and the settings switch that turns them off.
#include "tests/bridge/mpd_fixture.h"

namespace bridge_test {
namespace {

class MpdCommands : public MpdTest {};

TEST_F(MpdCommands, SkipRemovesExactlyTheAnnouncedSong) {
  mpd().command("play 0");
  Service service = startService();
  auto bridge = startMpdBridge();
  ASSERT_TRUE(isRegistration(service.next()));
  expectNext(service.next(), "Two");
  expectNext(refreshUntilAnnounced(service), "Two");
  postCommand("skip");
  // The queue's change is announced like any other.
  expectNext(service.next(), "Three");
  EXPECT_EQ(mpd().queueTitles(), (std::vector<std::string>{"One", "Three", "Four", "Five"}));
  EXPECT_EQ(mpd().status()["songid"], "1");  // One still plays
}

// Nothing announced as next: a skip has nothing to remove, whatever MPD would play.
TEST_F(MpdCommands, SkipWithNothingNextRemovesNothing) {
  mpd().command("play 1");
  mpd().command("single 1");  // MPD still names Three as its nextsong
  Service service = startService();
  auto bridge = startMpdBridge();
  ASSERT_TRUE(isRegistration(service.next()));
  ASSERT_TRUE(announcesNothing(service.next()));
  ASSERT_TRUE(announcesNothing(refreshUntilAnnounced(service)));
  postCommand("skip");
  postCommand("refresh");
  // The refresh posted after the skip is answered after it: by then the skip is done.
  ASSERT_TRUE(announcesNothing(service.next()));
  EXPECT_EQ(mpd().queueTitles().size(), 5u);
}

TEST_F(MpdCommands, SwitchedOffNeitherRegistersNorObeysButAnnounces) {
  ASSERT_EQ(pelquinctlRun({"settings", kMpdApp, "off"}).status, 0);
  mpd().command("play 0");
  Service service = startService();
  auto bridge = startMpdBridge();
  EXPECT_TRUE(bridgeLine(*bridge, "switched off in the settings"));
  expectNext(service.next(), "Two");  // no registration first
  postCommand("skip");
  postCommand("refresh");
  EXPECT_TRUE(service.quietFor(1000ms));
  EXPECT_EQ(mpd().queueTitles().size(), 5u);
}

}  // namespace
}  // namespace bridge_test
