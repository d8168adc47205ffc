// A listener that starts after the bridge, or again after another one quit, hears the
// registration and what is next without any command.
#include "tests/bridge/mpd_fixture.h"

namespace bridge_test {
namespace {

class MpdLateListener : public MpdTest {};

TEST_F(MpdLateListener, HearsTheRegistrationAndTheNextSong) {
  mpd().command("play 0");
  auto bridge = startMpdBridge();
  for (int round = 0; round < 2; ++round) {
    Service service = startService();
    // The bridge may still be sending its first announcement as the listener starts:
    // that one may arrive first, before the listener's own.
    auto first = service.next();
    ASSERT_TRUE(first);
    if (!first->isRegistration()) {
      expectNext(first, "Two");
      first = service.next();
      ASSERT_TRUE(first);
    }
    ASSERT_TRUE(first->isRegistration())
        << "round " << round << ": " << first->name << " " << first->userInfo.dump();
    expectNext(service.next(), "Two");
  }
}

}  // namespace
}  // namespace bridge_test
