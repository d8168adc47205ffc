// In a disabled app, opening the module registers nothing, yet the queue hooks are
// installed and a host queue change still sends a next-track message.
#include "tests/library/support/load_scenario.h"

namespace {

TEST(LoadDisabledApp, HooksWithoutRegistering) {
  fakes::LoadOutcome outcome = fakes::openModule(false);
  EXPECT_TRUE(outcome.sentWhileLoading.empty());
  EXPECT_EQ(outcome.hookedAtRegistration, -1);
  EXPECT_EQ(outcome.opened, std::vector<std::string>{fakes::installedModule("Pelquin.so")});
  EXPECT_TRUE(outcome.hookedAfterLoading);
  EXPECT_EQ(outcome.sentOnQueueChange, std::vector<std::string>{PELQUIN_SERVICE_ID "/nextTrack"});
}

}  // namespace
