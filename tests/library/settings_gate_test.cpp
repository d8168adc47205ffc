// The settings gate decides whether start-up registers and observes: every kind of file
// and value, in both property-list formats, read from the user's home even inside the
// app sandbox.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"
#include "startup/service_link.h"
#include "tests/library/support/event_log.h"
#include "tests/library/support/messaging_center_fake.h"
#include "tests/library/support/notify_center_fake.h"
#include "tests/library/support/startup_environment.h"

namespace {

using fakes::PlistFormat;
using Strings = std::vector<std::string>;

// The whole trace of an enabled start-up, in order. Tests compare with it exactly, so an extra or
// repeated event fails too.
const Strings kEnabled = {"rocketbootstrap " PELQUIN_SERVICE_ID, "send " PELQUIN_SERVICE_ID "/registerApp",
                          "observe " PELQUIN_SERVICE_ID "/skipNext/com.google.PlayMusic",
                          "observe " PELQUIN_SERVICE_ID "/manualUpdate/com.google.PlayMusic"};
// A disabled start-up leaves no event at all: no handle is prepared and no command is observed.
const Strings kDisabled = {};

objc::Id settings(std::initializer_list<std::pair<const char*, objc::Id>> entries) {
  NSDictionary::Entries all;
  for (const auto& [key, value] : entries) all.emplace(key, NSDictionary::Entry{NSString::make(key), value});
  return NSDictionary::make(std::move(all));
}

objc::Id ours(objc::Id value) { return settings({{"com.google.PlayMusic", std::move(value)}}); }
objc::Id number(std::int64_t n) { return NSNumber::make(n); }
objc::Id real(double d) { return NSNumber::make(d); }
objc::Id boolean(bool b) { return NSNumber::make(b); }
objc::Id text(const char* s) { return NSString::make(s); }

// Clears the logs first, so the result covers this start-up alone. It can be called repeatedly in
// one process, since each start-up reads the settings again.
Strings startUp() {
  fakes::clearEvents();
  fakes::clearObservers();
  fakes::clearSentMessages();
  startServiceLink();
  return fakes::events();
}

class SettingsGate : public ::testing::Test {
protected:
  // Removes the file so that the next test does not start with this one's settings.
  void TearDown() override { fakes::removeSettings(); }
};

// Only a value under our own key that reads as false disables the app. Zero, 0.0, NO, false, "0"
// and the empty string do, while 0.25 and -1 do not. In " +007" the space, sign and zeros are
// passed over and the 7 enables. Data, arrays and dictionaries enable whatever they contain.
TEST_F(SettingsGate, ValuesOfEveryKindInBothFormats) {
  struct Case {
    const char* what;
    // A function, so the root is built afresh for each of the two formats.
    std::function<objc::Id()> root;
    const Strings& expected;
  } cases[] = {
      {"true", [] { return ours(boolean(true)); }, kEnabled},
      {"false", [] { return ours(boolean(false)); }, kDisabled},
      {"integer 0", [] { return ours(number(0)); }, kDisabled},
      {"integer 1", [] { return ours(number(1)); }, kEnabled},
      {"integer -1", [] { return ours(number(-1)); }, kEnabled},
      {"real 0.0", [] { return ours(real(0.0)); }, kDisabled},
      {"real 0.25", [] { return ours(real(0.25)); }, kEnabled},
      {"string NO", [] { return ours(text("NO")); }, kDisabled},
      {"string false", [] { return ours(text("false")); }, kDisabled},
      {"string 0", [] { return ours(text("0")); }, kDisabled},
      {"empty string", [] { return ours(text("")); }, kDisabled},
      {"string YES", [] { return ours(text("YES")); }, kEnabled},
      {"string true", [] { return ours(text("true")); }, kEnabled},
      {"string  +007", [] { return ours(text(" +007")); }, kEnabled},
      {"data", [] { return ours(NSData::make({0})); }, kEnabled},
      {"array", [] { return ours(NSArray::make({boolean(false)})); }, kEnabled},
      {"dictionary",
       [] {
         // The false lies one level down, where the gate does not look; the dictionary itself
         // counts as enabled.
         return ours(settings({{"enabled", boolean(false)}}));
       },
       kEnabled},
      {"only other apps",
       [] {
         return settings({{"com.apple.Music", boolean(false)}});
       },
       kEnabled},
      {"our key in other case",
       [] {
         // Keys are matched with case, so this false belongs to some other app.
         return settings({{"com.google.playmusic", boolean(false)}});
       },
       kEnabled},
      {"false among others",
       [] {
         return settings({{"com.apple.Music", boolean(true)}, {"com.google.PlayMusic", boolean(false)}});
       },
       kDisabled},
      {"an empty dictionary", [] { return settings({}); }, kEnabled},
      {"a root that is no dictionary", [] { return NSArray::make({boolean(false)}); }, kEnabled},
  };
  for (PlistFormat format : {PlistFormat::binary, PlistFormat::xml}) {
    for (const Case& c : cases) {
      fakes::writeSettings(c.root(), format);
      EXPECT_EQ(startUp(), c.expected) << c.what << (format == PlistFormat::xml ? " (XML)" : " (binary)");
    }
  }
}

TEST_F(SettingsGate, FilesAsWritten) {
  // Ends right after our key, so each case adds its own value and closing tags, or leaves the tags
  // out to truncate the file.
  const std::string plist =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>com.google.PlayMusic</key>";
  struct Case {
    const char* what;
    // Kept apart from an empty string, which writes a file of zero bytes. The garbage case states
    // its length, 10, because its first byte is zero and a plain literal would end there.
    std::optional<std::string> bytes;  // none: no file
    const Strings& expected;
  } cases[] = {
      {"no file", std::nullopt, kEnabled},
      {"an empty file", "", kEnabled},
      {"garbage", std::string("\x00\x01garbage\xff", 10), kEnabled},
      {"truncated binary", "bplist00\xd1\x01\x02", kEnabled},
      {"truncated XML", plist + "<false/>", kEnabled},
      {"a date value", plist + "<date>2020-01-01T00:00:00Z</date></dict></plist>", kEnabled},
      {"false beside another key's date",
       plist + "<false/><key>updated</key><date>2020-01-01T00:00:00Z</date></dict></plist>", kDisabled},
      {"hand-written XML, false", plist + "<false/></dict></plist>", kDisabled},
  };
  for (const Case& c : cases) {
    // Needed for the case without a file, which would otherwise read what the case before it
    // wrote.
    fakes::removeSettings();
    if (c.bytes) fakes::writeSettingsBytes(*c.bytes);
    EXPECT_EQ(startUp(), c.expected) << c.what;
  }
}

// Inside the sandbox NSHomeDirectory() is the app's container: a file there is not the
// settings file.
TEST_F(SettingsGate, TheFileIsReadFromTheUsersHomeNotTheAppContainer) {
  const std::string container = NSHomeDirectory()->str();
  // The test means something only if the two homes differ; with equal paths the first write would
  // already hit the settings file.
  ASSERT_NE(container, fakes::home().path());
  auto disabled = ours(boolean(false));
  auto bytes = foundation::binaryPropertyList(disabled);
  ASSERT_TRUE(bytes);
  // A view into bytes, which must therefore live until both writes are done. The size is passed
  // because binary data may contain zeros.
  std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  fakes::writeSettingsBytes(raw, container + "/Library/Preferences/" PELQUIN_SERVICE_ID ".plist");
  // The container's file says false, so a start-up that read it would give kDisabled.
  EXPECT_EQ(startUp(), kEnabled);

  // The same bytes, now at the default path. That they disable the app shows that the place, not
  // the content, made the first start-up ignore them.
  fakes::writeSettingsBytes(raw);
  EXPECT_EQ(startUp(), kDisabled);
}

}  // namespace
