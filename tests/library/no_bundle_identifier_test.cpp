// An app without a bundle identifier: registration sends nothing (its payload is
// defined only with one), a next-track payload leaves kApp out, and start-up still
// observes the commands. This executable lives outside any app bundle.
#include <gtest/gtest.h>

#include "platform/foundation/bundle.h"
#include "service/messaging_client.h"
#include "startup/service_link.h"
#include "tests/library/support/event_log.h"
#include "tests/library/support/messaging_center_fake.h"
#include "tests/library/support/notify_center_fake.h"
#include "tests/library/support/settings_files.h"

namespace {

TEST(NoBundleIdentifier, RegistrationIsSkippedAndPayloadsLeaveTheAppOut) {
  fakes::TemporaryHome home;
  ASSERT_EQ(NSBundle::mainBundle()->bundleIdentifier().get(), nullptr);
  fakes::registerMessagingCenter();

  registerApp();
  EXPECT_TRUE(fakes::sentMessages().empty());

  sendNextTrackMetadata(nullptr);
  auto sent = fakes::sentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload->count(), 0);

  fakes::clearEvents();
  startServiceLink();
  EXPECT_EQ(fakes::events(),
            (std::vector<std::string>{"rocketbootstrap " PELQUIN_SERVICE_ID,
                                      "observe " PELQUIN_SERVICE_ID "/skipNext/com.google.PlayMusic",
                                      "observe " PELQUIN_SERVICE_ID "/manualUpdate/com.google.PlayMusic"}));
}

}  // namespace
