// MPD going away and coming back, or not there yet: nothing is next while it is away;
// once it is there the app registers and what is next is announced.
#include "tests/bridge/mpd_fixture.h"

namespace bridge_test {
namespace {

class MpdRestart : public MpdTest {};

TEST_F(MpdRestart, KilledThenStartedAgain) {
  mpd().command("play 0");
  Service service = startService();
  auto bridge = startMpdBridge();
  ASSERT_TRUE(isRegistration(service.next()));
  expectNext(service.next(), "Two");
  mpd().kill();
  EXPECT_TRUE(announcesNothing(service.next()));
  EXPECT_TRUE(bridgeLine(*bridge, "lost " + mpd().socket()));
  mpd().start();  // no state file: it comes back with an empty queue
  EXPECT_TRUE(bridgeLine(*bridge, "connected to " + mpd().socket()));
  ASSERT_TRUE(isRegistration(service.next()));
  ASSERT_TRUE(announcesNothing(service.next()));
  queueAll();
  mpd().command("play 0");
  expectNext(service.next(), "Two");
}

// Started before MPD (at login, say): one line, nothing sent, then the session once MPD
// answers.
TEST_F(MpdRestart, StartedBeforeMpd) {
  mpd().kill();
  Service service = startService();
  auto bridge = startBridge({"mpd", "--host", mpd().socket()});
  EXPECT_TRUE(bridgeLine(*bridge, "cannot reach " + mpd().socket()));
  EXPECT_TRUE(service.quietFor());
  mpd().start();
  EXPECT_TRUE(bridgeLine(*bridge, "connected to " + mpd().socket()));
  ASSERT_TRUE(isRegistration(service.next()));
  ASSERT_TRUE(announcesNothing(service.next()));
  queueAll();
  mpd().command("play 0");
  expectNext(service.next(), "Two");
}

}  // namespace
}  // namespace bridge_test
