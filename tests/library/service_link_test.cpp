// startServiceLink in an enabled app: registration first, then the two observers, with
// the library's callbacks and nothing else passed.
#include <gtest/gtest.h>

#include "service/vocabulary.h"
#include "startup/command_intake.h"
#include "startup/service_link.h"
#include "tests/library/support/event_log.h"
#include "tests/library/support/messaging_center_fake.h"
#include "tests/library/support/notify_center_fake.h"
#include "tests/library/support/startup_environment.h"

namespace {

TEST(ServiceLink, RegistersBeforeObservingBothCommands) {
  // With no settings file the app counts as enabled, so registration is expected below.
  fakes::removeSettings();
  fakes::clearEvents();
  fakes::clearObservers();
  startServiceLink();

  // Sends and observations go to one log, so this comparison fixes their order across the two
  // centers. Observing before registering would fail here even with the same four events.
  EXPECT_EQ(fakes::events(),
            (std::vector<std::string>{"rocketbootstrap " + kServiceIdentifier->str(),
                                      "send " + kRegisterApp->str(), "observe " + kGPMSkipNext->str(),
                                      "observe " + kGPMManualUpdate->str()}));
  // Listed in the order of observation, because the loop pairs entries by index.
  struct Expected {
    NSString* name;
    CFNotificationCallback callback;
  } expected[] = {{kGPMSkipNext, GPMSkipNext}, {kGPMManualUpdate, GPMManualUpdate}};
  auto observers = fakes::observers();
  ASSERT_EQ(observers.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(observers[i].name, expected[i].name->str());
    EXPECT_EQ(observers[i].callback, expected[i].callback);
    EXPECT_EQ(observers[i].center, fakes::darwinCenter());
    // The callbacks get no context through the token or the object, so they must not depend on
    // either.
    EXPECT_EQ(observers[i].token, nullptr);
    EXPECT_EQ(observers[i].object, nullptr);
    EXPECT_EQ(observers[i].behavior, 0);
  }
  auto sent = fakes::sentMessages();
  ASSERT_FALSE(sent.empty());
  // The message log is not cleared above, so the latest entry is taken as the one this start-up
  // sent.
  EXPECT_EQ(fakes::keysOf(sent.back().payload), std::vector<std::string>{"app"});
}

}  // namespace
