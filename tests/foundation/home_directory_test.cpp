// Home directories: the user's home is $HOME, else the password database's; the process's
// home is the same outside the app sandbox and the app's data container inside it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/foundation/paths.h"
#include "tests/foundation/probe_app.h"
#include "tests/support/environment.h"

namespace {

std::string text(const objc::Ref<NSString>& s) { return s ? s->str() : "(null)"; }

std::string passwordHome() {
  const passwd* entry = getpwuid(geteuid());
  return entry && entry->pw_dir && *entry->pw_dir ? entry->pw_dir : "(null)";
}

// Restores HOME when a test has changed it.
class HomeDirectory : public testing::Test {
private:
  pelquin::test::ScopedEnv restoreHome_{"HOME"};
};

TEST_F(HomeDirectory, OutsideTheSandboxBothAreTheUsersHome) {
  struct Case {
    const char* what;
    const char* home;  // null: unset
    std::string expected;
  } cases[] = {
      {"HOME set", "/var/mobile", "/var/mobile"},
      {"HOME unset", nullptr, passwordHome()},
      {"HOME empty", "", passwordHome()},
  };
  for (const auto& c : cases) {
    if (c.home)
      setenv("HOME", c.home, 1);
    else
      unsetenv("HOME");
    EXPECT_EQ(text(NSHomeDirectoryForUser(NSUserName())), c.expected) << c.what;
    EXPECT_EQ(text(NSHomeDirectory()), c.expected) << c.what;
  }
}

TEST_F(HomeDirectory, OtherUsersComeFromThePasswordDatabase) {
  setenv("HOME", "/var/mobile", 1);
  const passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr) << "the test user has no password entry";
  EXPECT_EQ(text(NSUserName()), entry->pw_name);
  EXPECT_EQ(text(NSHomeDirectoryForUser(nullptr)), "/var/mobile");
  EXPECT_EQ(text(NSHomeDirectoryForUser(NSString::make("pelquin-no-such-user"))), "(null)");
  if (const passwd* other = getpwnam("nobody"); other && other->pw_uid != geteuid()) {
    EXPECT_EQ(text(NSHomeDirectoryForUser(NSString::make("nobody"))), other->pw_dir);
  }
}

// The sandbox cannot be left, so each case runs in a probe process of its own.
TEST_F(HomeDirectory, InsideTheSandboxTheHomeIsTheAppsDataContainer) {
  const std::string home = "/var/mobile";
  const std::string containers = home + "/Containers/Data/Application/";
  struct Case {
    const char* what;
    bool sandboxed;
    const char* info;  // null: no Info.plist
    std::string expected;
  } cases[] = {
      {"outside", false, nullptr, home},
      {"inside, with an identifier", true,
       R"(<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.google.PlayMusic</string></dict></plist>)",
       containers + "com.google.PlayMusic"},
      {"inside, without", true, nullptr, containers + testing_support::ProbeApp::kExecutableName},
  };
  for (const auto& c : cases) {
    testing_support::ProbeApp app;
    if (c.info) app.writeInfoPlist(c.info);
    auto out =
        app.run(c.sandboxed ? std::vector<std::string>{"--sandbox"} : std::vector<std::string>{}, home);
    EXPECT_EQ(out["home"], c.expected) << c.what;
    EXPECT_EQ(out["userHome"], home) << c.what;
  }
}

}  // namespace
