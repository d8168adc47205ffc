// The settings file as pelquinctl writes it, facing what a user's home may hold:
// writers at the same moment, a symlink, an id that is no bundle identifier, a FIFO or a
// device where the file should be.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/foundation/foundation.h"
#include "tests/e2e/system.h"

namespace e2e {
namespace {

class SettingsFile : public SystemTest {
protected:
  std::filesystem::path file() const {
    return work() / "home/Library/Preferences" / (std::string(PELQUIN_SERVICE_ID) + ".plist");
  }
  // The entries that `settings` prints, one "  KEY: STATE" line each.
  std::size_t shownEntries() {
    auto shown = pelquinctlRun({"settings"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::size_t count = 0;
    for (std::size_t at = 0; (at = shown.out.find("\n  ", at)) != std::string::npos; ++at) ++count;
    return count;
  }
};

TEST_F(SettingsFile, ConcurrentWritersEachKeepTheirEntry) {
  constexpr int kWriters = 100;
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{pelquinctl().string(), "settings", "app" + std::to_string(i) + ".x", "off"},
        environment()));
  for (auto& writer : writers) EXPECT_EQ(writer->wait(kPatience), 0);
  EXPECT_EQ(shownEntries(), std::size_t{kWriters});
}

// --json: each entry as stored and as the library reads it, and what a switch wrote.
TEST_F(SettingsFile, JsonShowsEachEntryAsStored) {
  const std::string path = file().string();
  auto none = pelquinctlRun({"settings", "--json"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(Json::parse(none.out), Json({{"file", path}, {"exists", false}, {"entries", Json::object()}}));

  auto written = pelquinctlRun({"settings", "com.google.PlayMusic", "off", "--json"});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out,
            "{\"app\":\"com.google.PlayMusic\",\"enabled\":false,\"file\":" + Json(path).dump() + "}\n");

  NSDictionary::Entries entries;
  auto add = [&](const std::string& key, objc::Id value) {
    entries[key] = {NSString::make(key), std::move(value)};
  };
  add("a.bool", NSNumber::make(false));
  add("a.integer", NSNumber::make(std::int64_t{0}));
  add("a.real", NSNumber::make(0.5));
  add("a.string", NSString::make("YES"));
  add("a.data", NSData::make({1, 2}));
  ASSERT_TRUE(foundation::writeBinaryPropertyList(NSDictionary::make(std::move(entries)).get(),
                                                  NSString::make(path).get()));
  auto shown = pelquinctlRun({"settings", "--json"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 1) << shown.out;
  EXPECT_EQ(Json::parse(shown.out), Json({{"file", path},
                                          {"exists", true},
                                          {"entries",
                                           {{"a.bool", {{"enabled", false}, {"value", false}}},
                                            {"a.data", {{"enabled", true}, {"value", nullptr}}},
                                            {"a.integer", {{"enabled", false}, {"value", 0}}},
                                            {"a.real", {{"enabled", true}, {"value", 0.5}}},
                                            {"a.string", {{"enabled", true}, {"value", "YES"}}}}}}));

  auto twice = pelquinctlRun({"settings", "--json", "--json"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err, "pelquinctl: settings: --json is given twice\n");
  auto unknown = pelquinctlRun({"settings", "--jsn"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "pelquinctl: settings: unknown argument \"--jsn\"\n");
}

TEST_F(SettingsFile, ASymlinkStaysASymlinkAndItsTargetChanges) {
  std::filesystem::create_directories(file().parent_path());
  auto target = work() / "dotfiles/pelquin.plist";
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::create_symlink(target, file());
  ASSERT_EQ(pelquinctlRun({"settings", "com.spotify.client", "off"}).status, 0);
  ASSERT_EQ(pelquinctlRun({"settings", "com.google.PlayMusic", "off"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  auto root = NSDictionaryWithContentsOfFile(NSString::make(target.string()).get());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->entries().size(), 2u);
}

// An id is refused before the file is touched: one that libplist could not read back as
// text would leave every entry unreadable, and one with other bytes could name another app.
TEST_F(SettingsFile, AnIdThatIsNoBundleIdentifierIsRefusedAndTheFileKept) {
  ASSERT_EQ(pelquinctlRun({"settings", "com.spotify.client", "off"}).status, 0);
  const std::pair<std::string, std::string> cases[] = {
      {"\xe9t\xe9", "\"\\xe9t\\xe9\""},
      {"a\xff"
       "b",
       "\"a\\xffb\""},
      {"a\x1b[2Jb", "\"a\\x1b[2Jb\""},
      {"two\nlines", "\"two\\nlines\""},
      {"a/b", "\"a/b\""},
      {"..", "\"..\""},
  };
  for (const auto& [id, shown] : cases) {
    auto run = pelquinctlRun({"settings", id, "off"});
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_EQ(run.err, "pelquinctl: settings: " + shown +
                           " is not a bundle identifier (ASCII letters, digits, '-' and '.')\n");
  }
  EXPECT_EQ(shownEntries(), 1u);
}

TEST_F(SettingsFile, WhatIsNoRegularFileIsRefusedAtOnce) {
  std::filesystem::create_directories(file().parent_path());
  // Where a symlink leads, nothing is made beside what it names (no lock file either).
  auto elsewhere = work() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string said;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); },
       file().string() + " is not a regular file, not a settings file"},
      {"a device", [&] { std::filesystem::create_symlink("/dev/zero", file()); },
       file().string() + " is not a regular file, not a settings file"},
      {"a symlink to a FIFO elsewhere", [&] { std::filesystem::create_symlink(elsewhere / "fifo", file()); },
       file().string() + " is not a regular file, not a settings file"},
      {"too large",
       [&] {
         std::ofstream{file()};
         std::filesystem::resize_file(file(), foundation::kMaxPropertyListBytes + 1);
       },
       file().string() + " is too large for a settings file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file());
    c.make();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"settings"}, {"settings", "com.google.PlayMusic", "off"}}) {
      auto run = pelquinctlRun(args);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(run.err, "pelquinctl: settings: " + c.said + "\n");
    }
  }
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(elsewhere))
    beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"fifo"});
  // The library reads past such a file as it always has: the host starts and announces.
  std::filesystem::remove(file());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  host.quit();
}

}  // namespace
}  // namespace e2e
