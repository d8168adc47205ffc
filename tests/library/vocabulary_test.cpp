// The shared names: exact values, composed from the service identifier at build time.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "service/vocabulary.h"

namespace {

// Expected names are joined at run time from the same build setting, so the tables hold for
// whichever identifier the build uses.
const std::string kId = PELQUIN_SERVICE_ID;

struct Name {
  // A reference to the constant itself, so its pointer is read when a test runs and not while this
  // table is being initialized.
  NSString* const& constant;
  std::string expected;
};

// Written out by hand from the protocol's tables, not derived from the library's list.
const Name kNames[] = {
    {kRegisterApp, kId + "/registerApp"},
    {kNextTrackMessage, kId + "/nextTrack"},
    {kShowPelquin, kId + "/showPelquin"},
    {kHidePelquin, kId + "/hidePelquin"},
    {kUpdateLabels, kId + "/updateLabels"},
    {kSkipNext, "skipNext"},
    {kManualUpdate, "manualUpdate"},
    {kApp, "app"},
    {kMetadata, "metadata"},
    {kTitle, "title"},
    {kSubtitle, "subtitle"},
    {kSkipable, "skipable"},
    {kArtwork, "artwork"},
};

// The word and the bundle stay apart, and the test joins them: "skipNext" and "com.spotify.client"
// give the identifier followed by "/skipNext/com.spotify.client".
struct PerApp {
  NSString* const& constant;
  const char* word;
  const char* bundle;
};

// The two words do not cover the same apps: com.soundcloud.TouchApp has a manualUpdate name but no
// skipNext entry.
const PerApp kPerApp[] = {
    {kSPTSkipNext, "skipNext", "com.spotify.client"},
    {kAPMSkipNext, "skipNext", "com.apple.Music"},
    {kDZRSkipNext, "skipNext", "com.deezer.Deezer"},
    {kPODSkipNext, "skipNext", "com.apple.podcasts"},
    {kYTMSkipNext, "skipNext", "com.google.ios.youtubemusic"},
    {kGPMSkipNext, "skipNext", "com.google.PlayMusic"},
    {kTDLSkipNext, "skipNext", "com.aspiro.TIDAL"},
    {kANGSkipNext, "skipNext", "com.anghami.anghami"},
    {kSPTManualUpdate, "manualUpdate", "com.spotify.client"},
    {kAPMManualUpdate, "manualUpdate", "com.apple.Music"},
    {kDZRManualUpdate, "manualUpdate", "com.deezer.Deezer"},
    {kPODManualUpdate, "manualUpdate", "com.apple.podcasts"},
    {kYTMManualUpdate, "manualUpdate", "com.google.ios.youtubemusic"},
    {kSDCManualUpdate, "manualUpdate", "com.soundcloud.TouchApp"},
    {kGPMManualUpdate, "manualUpdate", "com.google.PlayMusic"},
    {kTDLManualUpdate, "manualUpdate", "com.aspiro.TIDAL"},
    {kANGManualUpdate, "manualUpdate", "com.anghami.anghami"},
};

TEST(Vocabulary, MessageNamesAndKeysHaveTheirExactValues) {
  for (const Name& name : kNames) {
    // Asserted rather than expected, because the next line dereferences the pointer.
    ASSERT_NE(name.constant, nullptr) << name.expected;
    EXPECT_EQ(name.constant->view(), name.expected);
  }
}

TEST(Vocabulary, PerAppNamesAreIdentifierWordAndBundleWithoutTrailingSeparator) {
  for (const PerApp& name : kPerApp) {
    ASSERT_NE(name.constant, nullptr) << name.bundle;
    // The whole string is compared, so a separator left at the end would fail.
    EXPECT_EQ(name.constant->view(), kId + "/" + name.word + "/" + name.bundle);
  }
}

TEST(Vocabulary, EveryConstantIsADistinctStringObject) {
  std::set<std::string> values;
  // Counts the constants checked, while the set drops repeated values: 13 names and 17 per-app
  // names must leave 30 values, and one duplicate would leave 29.
  std::size_t count = 0;
  auto check = [&](NSString* constant) {
    // Compares the class pointer itself, so an instance of a subclass would not pass.
    EXPECT_EQ(constant->isa, NSString::classObject());
    values.insert(constant->str());
    ++count;
  };
  for (const Name& name : kNames) check(name.constant);
  for (const PerApp& name : kPerApp) check(name.constant);
  EXPECT_EQ(values.size(), count);
}

TEST(Vocabulary, ServiceIdentifierIsTheBuildSetting) { EXPECT_EQ(kServiceIdentifier->view(), kId); }

}  // namespace
