// What the service sees as the host's queue changes: one announcement per change of the
// next track, each with 60x60 PNG artwork, and the "nothing next" message.
#include <fstream>

#include "tests/e2e/system.h"

namespace e2e {
namespace {

// Drives a host with text commands and checks what reaches the service, in order. A test starts
// the service, then the host with a written queue, and takes the registration first, since next()
// hands out one message at a time and an unread one would be mistaken for its successor. A step
// that should be silent is mostly proved by the following message, whose place an unwanted
// announcement would take.
class Announcements : public SystemTest {};

TEST_F(Announcements, RegistersOnceThenAnnouncesEachNewNextTrackOnce) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}));
  auto registration = service.next();
  ASSERT_TRUE(registration);
  EXPECT_TRUE(registration->isRegistration());
  EXPECT_EQ(registration->userInfo, (Json{{"app", "com.google.PlayMusic"}}));
  auto first = service.next();
  expectAnnouncement(first, "Track 1");
  EXPECT_EQ(first->subtitle(), "Artist 1");
  EXPECT_EQ(first->userInfo.at("app"), "com.google.PlayMusic");

  ASSERT_EQ(host.command("next"), "ok");
  expectAnnouncement(service.next(), "Track 2");
  // Changes that leave the next track as it is announce nothing: the message after them
  // is the one for the following real change.
  ASSERT_EQ(host.command("pause"), "ok");
  ASSERT_EQ(host.command("play"), "ok");
  ASSERT_EQ(host.command("append " + track(4).dump()), "ok");
  // Positions count from zero. The queue is now tracks 0 to 4 with track 1 playing, so removing
  // position 2 drops track 2 and moves track 3 up to be next.
  ASSERT_EQ(host.command("remove 2"), "ok");
  expectAnnouncement(service.next(), "Track 3");
  ASSERT_EQ(host.command("jump 0"), "ok");
  expectAnnouncement(service.next(), "Track 1");
  EXPECT_TRUE(service.quietFor());
  host.quit();
}

// The next track goes 1, 2, 1. The second Track 1 must be announced although it was before, so
// only the latest announcement may decide whether a track is new.
TEST_F(Announcements, NextTrackChangingABA) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1), track(2)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  ASSERT_EQ(host.command("next"), "ok");
  expectAnnouncement(service.next(), "Track 2");
  ASSERT_EQ(host.command("previous"), "ok");
  expectAnnouncement(service.next(), "Track 1");
  host.quit();
}

// Tracks are the same when the music library says so (their id), whatever their titles.
TEST_F(Announcements, TrackIdentityIsTheLibrarysNotTheTitle) {
  struct Case {
    const char* what;
    Json second;
    const char* announcedAfterNext;
  };
  Json sameTitle = track(1);
  Json sameId = track(5);
  sameId["id"] = "shared";
  // With its id replaced, this track shares only its title with sameTitle, which stays as track(1)
  // made it, and only its id with sameId.
  Json first = track(1);
  first["id"] = "shared";
  for (const auto& c : {Case{"same title, another track", sameTitle, "Track 1"},
                        Case{"another title, the same track", sameId, "Track 3"}}) {
    SCOPED_TRACE(c.what);
    Service service = startService();
    Host host = startHost(writeQueue({track(0), first, c.second, track(3)}));
    ASSERT_TRUE(service.next()->isRegistration());
    expectAnnouncement(service.next(), "Track 1");
    ASSERT_EQ(host.command("next"), "ok");
    // With the same id the first step brings no message, so a second one makes track 3 next. Had
    // the retitled track been announced, it would be read below instead.
    if (std::string(c.announcedAfterNext) == "Track 3") {
      ASSERT_EQ(host.command("next"), "ok");
    }
    expectAnnouncement(service.next(), c.announcedAfterNext);
    host.quit();
  }
}

TEST_F(Announcements, NoNextTrackIsSaidEveryTime) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0)}));
  ASSERT_TRUE(service.next()->isRegistration());
  for (const char* change : {"", "pause", "play"}) {
    // The first round sends no command and reads the message that starting the host brings. Pause
    // and play leave the queue alone, yet each must bring the message again.
    if (*change) {
      ASSERT_EQ(host.command(change), "ok");
    }
    auto message = service.next();
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->announcesNothing()) << message->userInfo.dump();
    // Comparing the whole userInfo rules out any metadata key. A registration carries this same
    // content, so userInfo alone cannot tell the two apart.
    EXPECT_EQ(message->userInfo, (Json{{"app", "com.google.PlayMusic"}}));
  }
  host.quit();
}

// The library forgets its last announcement when nothing is next, so a track that
// becomes next again is announced again.
TEST_F(Announcements, TrackNextAgainAfterTheQueueRanOutIsAnnounced) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  ASSERT_EQ(host.command("next"), "ok");
  EXPECT_TRUE(service.next()->announcesNothing());
  ASSERT_EQ(host.command("previous"), "ok");
  expectAnnouncement(service.next(), "Track 1");
  host.quit();
}

// A fetch that finishes after its track stopped being next sends nothing.
TEST_F(Announcements, LateArtworkOfASupersededTrackIsNotSent) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1, 600), track(2), track(3)}));
  ASSERT_TRUE(service.next()->isRegistration());
  ASSERT_EQ(host.command("next"), "ok");
  expectAnnouncement(service.next(), "Track 2");
  auto late = host.event([](const Json& e) {
    return e.value("event", "") == "completionReturned" &&
           e.value("url", "").find("cover-2.png") != std::string::npos;
  });
  ASSERT_TRUE(late);
  // Sent only once the completion for cover-2.png has returned, so an announcement made by it
  // would come ahead of Track 3 and fail the check below.
  ASSERT_EQ(host.command("next"), "ok");
  expectAnnouncement(service.next(), "Track 3");
  host.quit();
}

TEST_F(Announcements, TrackWithoutReadableArtworkIsAnnouncedWithoutIt) {
  // The file exists but holds no image. The temporary stream closes at the end of this statement,
  // so the text is written before the host starts.
  std::ofstream(work() / "broken.png") << "no PNG here";
  Json broken = track(1);
  broken["artwork"] = (work() / "broken.png").string();
  Json none = track(2);
  none.erase("artwork");
  Service service = startService();
  Host host = startHost(writeQueue({track(0), broken, none}));
  ASSERT_TRUE(service.next()->isRegistration());
  auto withBrokenArtwork = service.next();
  ASSERT_EQ(host.command("next"), "ok");
  auto withNoArtwork = service.next();
  for (const auto& message : {withBrokenArtwork, withNoArtwork}) {
    ASSERT_TRUE(message);
    EXPECT_EQ(message->userInfo.at("metadata").size(), 2u) << message->userInfo.dump();
    EXPECT_FALSE(message->userInfo.contains("/metadata/artwork"_json_pointer));
  }
  EXPECT_EQ(withBrokenArtwork->title(), "Track 1");
  EXPECT_EQ(withNoArtwork->title(), "Track 2");
  host.quit();
}

}  // namespace
}  // namespace e2e
