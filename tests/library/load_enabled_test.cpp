// In an enabled app, opening the module registers the app, and registration goes out
// before the queue hooks are installed: the two initialisers run in that order.
#include "tests/library/support/load_scenario.h"

namespace {

TEST(LoadEnabledApp, RegistersFirstThenHooks) {
  fakes::LoadOutcome outcome = fakes::openModule(true);
  EXPECT_EQ(outcome.sentWhileLoading, std::vector<std::string>{PELQUIN_SERVICE_ID "/registerApp"});
  EXPECT_EQ(outcome.hookedAtRegistration, 0);
  EXPECT_EQ(outcome.opened, std::vector<std::string>{fakes::installedModule("Pelquin.so")});
  EXPECT_TRUE(outcome.hookedAfterLoading);
  EXPECT_EQ(outcome.sentOnQueueChange, std::vector<std::string>{PELQUIN_SERVICE_ID "/nextTrack"});
}

}  // namespace
