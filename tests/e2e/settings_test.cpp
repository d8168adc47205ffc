// The settings file in the user's home, as pelquinctl and other writers leave it, seen
// from the service: whether the app registers and obeys commands.
#include <functional>

#include "platform/foundation/foundation.h"
#include "tests/e2e/system.h"

namespace e2e {
namespace {

class Settings : public SystemTest {
protected:
  std::filesystem::path settingsFile() const {
    return work() / "home/Library/Preferences" / (std::string(PELQUIN_SERVICE_ID) + ".plist");
  }
  // A failed ASSERT_TRUE returns from this helper alone, and the calling test goes on.
  void writeSettings(NSDictionary::Entries entries) {
    std::filesystem::create_directories(settingsFile().parent_path());
    ASSERT_TRUE(foundation::writeBinaryPropertyList(NSDictionary::make(std::move(entries)).get(),
                                                    NSString::make(settingsFile().string()).get()));
  }
  // Starts host and service; true when the app registered before its first announcement.
  bool registers(Service& service) {
    // Takes one message off the service, so both processes must already be running. After true,
    // the announcement is still to be read; after false, the message that came, if any, is used
    // up.
    auto first = service.next();
    return first && first->isRegistration();
  }
};

// The app id is needed twice, as the lookup key and as the NSString the entry carries.
NSDictionary::Entries entry(const std::string& app, objc::Id value) {
  return {{app, {NSString::make(app), std::move(value)}}};
}

TEST_F(Settings, DecideWhetherTheAppRegisters) {
  struct Case {
    const char* what;
    std::function<objc::Id()> value;  // null: no file at all
    std::string app;
    bool registered;
  };
  const std::string self = "com.google.PlayMusic";
  // 0 and NO count as off, 2 and YES as on, and data as no entry, which leaves the app on by
  // default. A false under another app's key must not touch this one.
  const Case cases[] = {
      {"no settings file", nullptr, self, true},
      {"only other apps", [] { return objc::Id(NSNumber::make(false)); }, "com.spotify.client", true},
      {"true", [] { return objc::Id(NSNumber::make(true)); }, self, true},
      {"false", [] { return objc::Id(NSNumber::make(false)); }, self, false},
      {"number 0", [] { return objc::Id(NSNumber::make(std::int64_t{0})); }, self, false},
      {"number 2", [] { return objc::Id(NSNumber::make(std::int64_t{2})); }, self, true},
      {"string NO", [] { return objc::Id(NSString::make("NO")); }, self, false},
      {"string YES", [] { return objc::Id(NSString::make("YES")); }, self, true},
      {"data: no entry",
       [] {
         return objc::Id(NSData::make({1, 2}));
       },
       self, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's file, so that a null value really means no file; remove does not
    // mind a missing path.
    std::filesystem::remove(settingsFile());
    if (c.value) writeSettings(entry(c.app, c.value()));
    Service service = startService();
    Host host = startHost(writeQueue({track(0), track(1)}));
    EXPECT_EQ(registers(service), c.registered);
    host.quit();
  }
}

TEST_F(Settings, OtherAppsOnlyStillObeysCommands) {
  writeSettings(entry("com.spotify.client", NSNumber::make(false)));
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1), track(2)}));
  // Uses up the registration, so the two announcements that follow are the one at the start and
  // the answer to refresh, both naming Track 1 as the queue has not moved.
  ASSERT_TRUE(registers(service));
  expectAnnouncement(service.next(), "Track 1");
  post("refresh");
  expectAnnouncement(service.next(), "Track 1");
  host.quit();
}

// A disabled app neither registers nor listens, yet its queue changes are announced.
TEST_F(Settings, DisabledAppIgnoresCommandsButStillAnnounces) {
  ASSERT_EQ(pelquinctlRun({"settings", "com.google.PlayMusic", "off"}).status, 0);
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1), track(2)}));
  // An announcement as the very first message already shows that no registration came before it.
  expectAnnouncement(service.next(), "Track 1");
  post("skip");
  post("refresh");
  EXPECT_TRUE(service.quietFor());
  // Silence at the service does not prove the queue untouched, so the host is asked whether Track
  // 1 is still there.
  auto queue = host.command("queue");
  EXPECT_NE(queue.find("Track 1"), std::string::npos) << queue;
  ASSERT_EQ(host.command("next"), "ok");
  expectAnnouncement(service.next(), "Track 2");
  host.quit();
}

}  // namespace
}  // namespace e2e
