// The library's sound behaviour where the host misbehaves, seen from the service.
#include "tests/e2e/system.h"

namespace e2e {
namespace {

class FaultyHost : public SystemTest {};

// hasNext says yes on the last track: the library reports nothing next, and a skip
// removes nothing, where on a device the out-of-range read would end the app.
TEST_F(FaultyHost, HasNextOnTheLastTrackCountsAsNothingNext) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1)}, 1), {"--fault", "always-has-next"});
  ASSERT_TRUE(service.next()->isRegistration());
  EXPECT_TRUE(service.next()->announcesNothing());
  post("skip");
  post("refresh");  // obeyed after the skip: its message is the barrier
  EXPECT_TRUE(service.next()->announcesNothing());
  EXPECT_EQ(host.command("queue"),
            R"(ok {"current": 1, "tracks": [{"title": "Track 0", "albumArtist": "Artist 0"}, )"
            R"({"title": "Track 1", "albumArtist": "Artist 1"}]})");
  host.quit();
}

// Without an image fetcher the next track is still announced, at once and without
// artwork.
TEST_F(FaultyHost, NoImageFetcherStillAnnouncesWithoutArtwork) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1), track(2)}), {"--fault", "no-image-fetcher"});
  ASSERT_TRUE(service.next()->isRegistration());
  auto first = service.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title(), "Track 1");
  EXPECT_EQ(first->userInfo.at("metadata"), (Json{{"title", "Track 1"}, {"subtitle", "Artist 1"}}));
  ASSERT_EQ(host.command("next"), "ok");
  EXPECT_EQ(service.next()->title(), "Track 2");
  host.quit();
}

}  // namespace
}  // namespace e2e
