// pelquinctl's command line: usage errors, the bus out of reach, the settings file.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "platform/foundation/foundation.h"

#include "tests/e2e/system.h"

namespace e2e {
namespace {

// Runs the program as a child and judges it by its exit status and by what it prints: in these
// tests 2 stands for bad usage, 1 for a bus or a settings file that fails, and 0 for success.
class Pelquinctl : public SystemTest {
protected:
  // Counts line ends, so a last line without one is not counted: a result of 1 also means that the
  // message was terminated.
  static std::size_t lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }
};

// Covers a missing or unknown verb, options without their value, wrong numbers of arguments,
// malformed app ids and templates, and options that exclude each other. A new way to misuse the
// command line needs only a row here.
TEST_F(Pelquinctl, BadUsageIsOneLineAndStatusTwo) {
  const std::vector<std::string> cases[] = {
      {},
      {"dance"},
      {"listen", "--count"},
      {"listen", "--count", "0"},
      {"listen", "--loud"},
      {"skip", "com.example/../x"},  // not an app id
      {"refresh", ""},
      {"refresh", "a", "b"},
      {"skip", "com.soundcloud.TouchApp"},  // it has a manual-update name only
      {"settings", "com.google.PlayMusic"},
      {"settings", "com.google.PlayMusic", "maybe"},
      {"listen", "--format", "{{title}} {{album}}"},
      {"listen", "--format", "{{title"},
      {"listen", "--format", "{{default(title, no quotes)}}"},
      {"listen", "--format", "{{default(year, \"x\")}}"},
      {"listen", "--json", "--format", "{{title}}"},
      {"listen", "--format", "{{#title}}{{/subtitle}}"},
      {"listen", "--app"},
      {"listen", "--app", "com.example/../x"},
      {"status", "a", "b"},
      {"status", "--loud"},
  };
  for (const auto& args : cases) {
    auto run = pelquinctlRun(args);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(lines(run.err), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("pelquinctl: ", 0), 0u) << run.err;
  }
}

// The second of two values would win without a word; an empty folder name is no folder.
TEST_F(Pelquinctl, AnOptionGivenTwiceOrAnEmptyFolderIsBadUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // Repeating a plain flag such as --json is refused as well, though it would change nothing.
  const Case cases[] = {
      {{"listen", "--count", "1", "--count", "2"}, "listen: --count is given twice"},
      {{"listen", "--format", "{{title}}", "--format", "{{app}}"}, "listen: --format is given twice"},
      {{"listen", "--json", "--count", "3", "--json"}, "listen: --json is given twice"},
      {{"listen", "--notify", "--notify"}, "listen: --notify is given twice"},
      {{"listen", "--artwork-dir", "a", "--artwork-dir", "b"}, "listen: --artwork-dir is given twice"},
      {{"listen", "--artwork-dir", ""}, "listen: --artwork-dir needs a folder, not an empty name"},
      {{"status", "--json", "--json"}, "status: --json is given twice"},
  };
  for (const auto& c : cases) {
    auto run = pelquinctlRun(c.args);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(c.args);
    // Compares all of stderr, so the wording is fixed and nothing may be printed beside it.
    EXPECT_EQ(run.err, "pelquinctl: " + c.line + "\n");
  }
  // A value that looks like an option is a value: this one gets as far as the bus.
  auto run = pelquinctlRun({"listen", "--format", "--count", "--count", "1"},
                           {"HOME=" + (work() / "home").string(),
                            "DBUS_SESSION_BUS_ADDRESS=" + bus().absentAddress()});
  // Status 1 instead of 2 shows that parsing succeeded: the first "--count" was taken as the
  // format, so "--count 1" is the only count given. The bus address leads nowhere, which ends the
  // run there.
  EXPECT_EQ(run.status, 1) << run.err;
}

// Help goes to stdout and counts as success, unlike the usage errors, which go to stderr with
// status 2.
TEST_F(Pelquinctl, EveryVerbHasHelp) {
  for (const char* verb : {"listen", "status", "skip", "refresh", "settings"}) {
    auto run = pelquinctlRun({verb, "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(std::string("usage: pelquinctl ") + verb, 0), 0u) << run.out;
  }
  EXPECT_EQ(pelquinctlRun({"--help"}).status, 0);
}

// Two ways to have no bus: no address at all, and an address that nobody answers. For the second
// the expected text stops at ": ", which leaves the system's reason after it open.
TEST_F(Pelquinctl, NoBusIsOneLineAndStatusOneSayingWhy) {
  const std::string home = "HOME=" + (work() / "home").string();
  const std::string absent = bus().absentAddress();
  struct Case {
    std::vector<std::string> env;
    std::string said;
  } cases[] = {
      {{home}, "cannot reach the session bus: DBUS_SESSION_BUS_ADDRESS is not set"},
      {{home, "DBUS_SESSION_BUS_ADDRESS=" + absent}, "cannot reach the session bus at " + absent + ": "},
  };
  // Each verb that talks to the bus runs under both environments; settings is not among them, as
  // it works on a file.
  for (const auto& c : cases)
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"listen"}, {"status"}, {"skip"}, {"refresh"}}) {
      auto run = pelquinctlRun(args, c.env);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(lines(run.err), 1u) << run.err;
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

// Starts without a file, which is no error: the listing says so and exits with 0. The entry for
// com.spotify.client then has to survive two later writes for another app, while the second write
// for com.google.PlayMusic replaces the first.
TEST_F(Pelquinctl, SettingsKeepOtherEntries) {
  auto shown = pelquinctlRun({"settings"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("no such file"), std::string::npos) << shown.out;
  ASSERT_EQ(pelquinctlRun({"settings", "com.spotify.client", "off"}).status, 0);
  ASSERT_EQ(pelquinctlRun({"settings", "com.google.PlayMusic", "off"}).status, 0);
  ASSERT_EQ(pelquinctlRun({"settings", "com.google.PlayMusic", "on"}).status, 0);
  shown = pelquinctlRun({"settings"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("com.spotify.client: off"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("com.google.PlayMusic: on"), std::string::npos) << shown.out;
}

// Puts something unusable where the settings file belongs and runs both the listing and a change
// against it. Either has to fail with one line that names the file and the reason, and leave in
// place what was there.
TEST_F(Pelquinctl, ASettingsFileThatCannotBeReadIsSaidAsSuchAndNotOverwritten) {
  auto file = work() / "home/Library/Preferences" / (std::string(PELQUIN_SERVICE_ID) + ".plist");
  std::filesystem::create_directories(file.parent_path());
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string said;
  };
  // The lambdas hold `file` by reference and run only when the loop calls make, after the previous
  // case has been cleared away.
  std::vector<Case> cases{
      {"not a property list", [&] { std::ofstream(file) << "not a property list"; },
       " is not a property list"},
      {"an array",
       [&] {
         // A well-formed property list, so this gets past the parser and fails on the type of its
         // root alone.
         foundation::writeBinaryPropertyList(NSArray::make({}).get(), NSString::make(file.string()).get());
       },
       " holds a property list whose root is not a dictionary"},
      {"a directory", [&] { std::filesystem::create_directory(file); },
       " is a directory, not a settings file"},
  };
  // Root reads whatever the permission bits say.
  if (::geteuid() != 0)
    cases.push_back({"unreadable",
                     [&] {
                       std::ofstream(file) << "x";
                       std::filesystem::permissions(file, std::filesystem::perms::none);
                     },
                     ": Permission denied"});
  for (const auto& c : cases) {
    // The previous case may have left a file or a directory, and remove_all takes either. A file
    // without permissions goes too, since deleting depends on the folder's permissions.
    std::filesystem::remove_all(file);
    c.make();
    // Only the type is compared, as that can be asked of a directory and of an unreadable file
    // alike; the contents are checked once, after the loop.
    auto before = std::filesystem::status(file).type();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"settings"}, {"settings", "com.google.PlayMusic", "off"}}) {
      auto run = pelquinctlRun(args);
      EXPECT_EQ(run.status, 1) << c.what;
      EXPECT_EQ(lines(run.err), 1u) << run.err;
      EXPECT_NE(run.err.find(file.string() + c.said), std::string::npos) << c.what << ": " << run.err;
    }
    EXPECT_EQ(std::filesystem::status(file).type(), before) << c.what;
  }
  std::filesystem::remove_all(file);
  std::ofstream(file) << "not a property list";
  // The status is not looked at, since the loop has covered it; what counts here is that the text
  // is still the same afterwards.
  pelquinctlRun({"settings", "com.google.PlayMusic", "off"});
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a property list");
}

// Checks that the stored type survives the listing: integer 1 is shown as "1" and real 1 as "1.0".
// Any number but zero counts as on, so 0.5 is on.
TEST_F(Pelquinctl, SettingsShowNumbersAsTheIntegersAndRealsTheyAre) {
  auto file = work() / "home/Library/Preferences" / (std::string(PELQUIN_SERVICE_ID) + ".plist");
  std::filesystem::create_directories(file.parent_path());
  NSDictionary::Entries entries;
  // INT64_MAX has no exact double, so its digits come out right only if integers are never turned
  // into reals on the way.
  for (auto [key, value] : {std::pair<std::string, NSNumber::Value>{"a.largest", INT64_MAX},
                            {"b.one", std::int64_t{1}},
                            {"c.real-one", 1.0},
                            {"d.half", 0.5},
                            {"e.zero", 0.0}})
    entries[key] = NSDictionary::Entry{NSString::make(key), NSNumber::make(value)};
  // Without the file the listing would succeed as well, and the failure below would be harder to
  // read.
  ASSERT_TRUE(foundation::writeBinaryPropertyList(NSDictionary::make(std::move(entries)).get(),
                                                  NSString::make(file.string()).get()));
  auto shown = pelquinctlRun({"settings"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, file.string() +
                           "\n"
                           "  a.largest: on (number 9223372036854775807)\n"
                           "  b.one: on (number 1)\n"
                           "  c.real-one: on (number 1.0)\n"
                           "  d.half: on (number 0.5)\n"
                           "  e.zero: off (number 0.0)\n");
}

// The service is started first so that it sees the registration. That message and the announcement
// make up the two of --count, after which the listener exits by itself with status 0.
TEST_F(Pelquinctl, ListenCountsAndSavesArtwork) {
  auto art = work() / "art";
  Service service = startService({"--count", "2", "--artwork-dir", art.string()});
  Host host = startHost(writeQueue({track(0), track(1)}));
  ASSERT_TRUE(service.next()->isRegistration());
  auto message = service.next();
  expectAnnouncement(message, "Track 1");
  EXPECT_EQ(service.process().wait(kPatience), 0);
  // By now the listener has exited, so no write of its own can still be under way when the file is
  // measured against the size given in the message.
  std::string file = message->userInfo.at("/metadata/artwork/file"_json_pointer);
  EXPECT_EQ(std::filesystem::path(file).parent_path(), art);
  EXPECT_EQ(std::filesystem::file_size(file), message->userInfo.at("/metadata/artwork/bytes"_json_pointer));
  host.quit();
}

}  // namespace
}  // namespace e2e
