// The main bundle is the directory that holds the running executable; its identifier is
// CFBundleIdentifier from the Info.plist there, null when there is none. Each case runs a
// copy of the probe app in a bundle directory of its own.
#include <gtest/gtest.h>

#include <optional>

#include "platform/foundation/dictionary.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "tests/foundation/probe_app.h"

namespace {

using testing_support::ProbeApp;

const char* const kXmlInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key><string>ProbeApp</string>
	<key>CFBundleIdentifier</key><string>com.google.PlayMusic</string>
</dict>
</plist>
)";

std::string binaryInfo(id identifier) {
  NSDictionary::Entries entries;
  entries.emplace("CFBundleIdentifier",
                  NSDictionary::Entry{NSString::make("CFBundleIdentifier"), objc::Id(identifier)});
  auto bytes = foundation::binaryPropertyList(NSDictionary::make(std::move(entries)));
  EXPECT_TRUE(bytes);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : std::string();
}

TEST(Bundle, IdentifierComesFromTheInfoPlistBesideTheExecutable) {
  struct Case {
    const char* what;
    std::optional<std::string> info;  // nothing: no Info.plist
    const char* identifier;
  } cases[] = {
      {"XML Info.plist", kXmlInfo, "com.google.PlayMusic"},
      {"binary Info.plist", binaryInfo(NSString::make("com.example.binary")), "com.example.binary"},
      {"no Info.plist", std::nullopt, "(null)"},
      {"no CFBundleIdentifier",
       std::string(R"(<plist version="1.0"><dict><key>CFBundleName</key><string>x</string></dict></plist>)"),
       "(null)"},
      {"identifier not a string", binaryInfo(NSNumber::make(std::int64_t{7})), "(null)"},
      {"root not a dictionary",
       std::string(R"(<plist version="1.0"><array><string>com.x</string></array></plist>)"), "(null)"},
      {"garbage", std::string("\x01\x02 not a property list"), "(null)"},
  };
  for (const auto& c : cases) {
    ProbeApp app;
    if (c.info) app.writeInfoPlist(*c.info);
    auto out = app.run({}, app.dir().string());
    EXPECT_EQ(out["bundlePath"], app.dir().string()) << c.what;
    EXPECT_EQ(out["bundleIdentifier"], c.identifier) << c.what;
  }
}

}  // namespace
