// MPD going away and coming back: nothing is next while it is away; once it is back the
// app registers again and what is next is announced.
#include "tests/bridge/mpd_fixture.h"

namespace bridge_test {
namespace {

class MpdRestart : public MpdTest {};

TEST_F(MpdRestart, KilledThenStartedAgain) {
  mpd().command("play 0");
  Service service = startService();
  auto bridge = startMpdBridge();
  ASSERT_TRUE(service.next()->isRegistration());
  expectNext(service.next(), "Two");
  mpd().kill();
  auto away = service.next();
  ASSERT_TRUE(away);
  EXPECT_TRUE(away->announcesNothing()) << away->userInfo.dump();
  EXPECT_TRUE(bridgeLine(*bridge, "lost " + mpd().socket()));
  mpd().start();  // no state file: it comes back with an empty queue
  ASSERT_TRUE(service.next()->isRegistration());
  ASSERT_TRUE(service.next()->announcesNothing());
  queueAll();
  mpd().command("play 0");
  expectNext(service.next(), "Two");
}

}  // namespace
}  // namespace bridge_test
