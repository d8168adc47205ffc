// The two commands as delivered to the observers that start-up added: skip removes at
// most the next track, manual update announces once per completion, and neither does
// anything without a queue manager or in a disabled app.
#include <gtest/gtest.h>

#include "platform/foundation/number.h"
#include "service/vocabulary.h"
#include "startup/command_intake.h"
#include "startup/service_link.h"
#include "tests/library/support/installed_library.h"
#include "tests/library/support/notify_center_fake.h"
#include "tests/library/support/settings_files.h"
#include "tests/library/support/startup_environment.h"

namespace {

using Strings = std::vector<std::string>;
using Indices = std::vector<std::int64_t>;

class CommandIntake : public fakes::InstalledLibrary {
protected:
  // The order matters. Old settings and observers go before startServiceLink, so that the link
  // starts with the app enabled and each command reaches one set of observers. Messages are
  // cleared last, so that tests do not count any sent during start-up.
  void SetUp() override {
    InstalledLibrary::SetUp();
    fakes::removeSettings();
    fakes::clearObservers();
    startServiceLink();
    fakes::clearSentMessages();
  }
  // A settings file left behind by the disabled-app test would otherwise still be there for
  // whatever runs next.
  void TearDown() override {
    fakes::removeSettings();
    InstalledLibrary::TearDown();
  }
};

// With current at 1 the first skip removes index 2, which is C. That leaves A and B with B
// current, so the second skip finds nothing and the list stays at one entry.
TEST_F(CommandIntake, SkipNextRemovesAtMostTheTrackAfterTheCurrentOne) {
  objc::Id manager = queueManager({fakes::makeTrack("A"), fakes::makeTrack("B"), fakes::makeTrack("C")}, 1);
  fakes::deliver(kGPMSkipNext);
  EXPECT_EQ(fakes::queueOf(manager).removed, Indices{2});
  fakes::deliver(kGPMSkipNext);  // B is now the last
  EXPECT_EQ(fakes::queueOf(manager).removed, Indices{2});
  EXPECT_TRUE(fakes::sentMessages().empty());
}

TEST_F(CommandIntake, ManualUpdateSendsOneMessagePerDelivery) {
  objc::Id manager = queueManager({fakes::makeTrack("A"), fakes::makeTrack("B")}, 0);
  for (int delivery = 1; delivery <= 2; ++delivery) {
    fakes::deliver(kGPMManualUpdate);
    auto requests = fakes::takeRequests(fetcher);
    ASSERT_EQ(requests.size(), 1u);
    // The request alone announces nothing: the count is 0 before and 1 after the first completion,
    // then 1 and 2 for the second. The same track B is requested again because a manual update
    // forgets the last one sent.
    EXPECT_EQ(announcements().size(), static_cast<std::size_t>(delivery - 1));
    fakes::complete(requests[0], nullptr);
    EXPECT_EQ(announcements().size(), static_cast<std::size_t>(delivery));
  }
  fakes::queueOf(manager).current = 1;
  fakes::deliver(kGPMManualUpdate);  // no next track: at once
  EXPECT_EQ(announcements(), (Strings{"B", "B", "none"}));
}

TEST_F(CommandIntake, WithoutAQueueManagerNothingHappens) {
  objc::Id manager = queueManager({fakes::makeTrack("A"), fakes::makeTrack("B")}, 0);
  // The manager is missing in two ways: first a delegate that has none, then no delegate at all.
  // The test's own handle keeps the manager alive, so its call record can show that it was never
  // reached.
  fakes::delegateOf(delegate).queueManager = nullptr;
  fakes::deliver(kGPMSkipNext);
  fakes::deliver(kGPMManualUpdate);
  fakes::setAppDelegate(nullptr);
  GPMSkipNext(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(fakes::queueOf(manager).calls.empty());
  EXPECT_TRUE(fakes::sentMessages().empty());
}

TEST_F(CommandIntake, ADisabledAppIgnoresPostedCommands) {
  auto disabled = NSDictionary::withObject(NSNumber::make(false), NSString::make("com.google.PlayMusic"));
  fakes::writeSettings(disabled, fakes::PlistFormat::binary);
  // SetUp has already added observers for an enabled app. They must go, and the settings must be
  // written, before the link starts again, or the old observers would still act on the commands.
  fakes::clearObservers();
  startServiceLink();
  objc::Id manager = queueManager({fakes::makeTrack("A"), fakes::makeTrack("B")}, 0);
  fakes::deliver(kGPMSkipNext);
  fakes::deliver(kGPMManualUpdate);
  EXPECT_TRUE(fakes::queueOf(manager).calls.empty());
  EXPECT_TRUE(fakes::sentMessages().empty());
}

}  // namespace
