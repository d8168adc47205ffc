/*
 * Gives a test its own MPD with songs already queued, and drops it before the base fixture is torn
 * down. A test without mpd or sox is skipped before any server exists.
 */
#include "tests/bridge/mpd_fixture.h"

namespace bridge_test {

void MpdTest::SetUp() {
  BridgeTest::SetUp();
  // The skip returns from SetUp with mpd_ still null, which the reset in TearDown accepts.
  if (!pelquin::test::findProgram("mpd") || !pelquin::test::findProgram("sox"))
    GTEST_SKIP() << "mpd or sox is not installed";
  std::vector<SongFile> songs{
      {"a/1.flac",
       {{"TITLE", "One"}, {"ALBUMARTIST", "Album Artist 1"}, {"ARTIST", "Artist 1"}},
       solidPng(120, 60, kRed)},
      {"a/2.flac", {{"TITLE", "Two"}, {"ARTIST", "Artist 2"}}, solidJpeg(30, 90, kGreen)},
      {"b/3.flac", {{"TITLE", "Three"}, {"ALBUMARTIST", "Album Artist 3"}}, std::nullopt},
      {"c/4.flac", {{"TITLE", "Four"}, {"ALBUMARTIST", "Album Artist 4"}}, std::nullopt},
      {"c/5.flac", {{"TITLE", "Five"}, {"ALBUMARTIST", "Album Artist 5"}}, std::nullopt},
  };
  mpd_ =
      std::make_unique<MpdServer>(work() / "mpd", songs,
                                  std::map<std::string, Bytes>{{"b/cover.png", solidPng(200, 200, kBlue)}});
  queueAll();
}

void MpdTest::TearDown() {
  mpd_.reset();
  BridgeTest::TearDown();
}

void MpdTest::queueAll() {
  mpd().mpc({"-q", "clear"});
  mpd().mpc({"-q", "add", "a/1.flac", "a/2.flac", "b/3.flac", "c/4.flac", "c/5.flac"});
}

std::unique_ptr<ChildProcess> MpdTest::startMpdBridge(const std::vector<std::string>& env) {
  auto bridge = startBridge({"mpd", "--host", mpd().socket()}, env);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value: a bridge
  // that never connects fails the test but is still returned.
  EXPECT_TRUE(bridgeLine(*bridge, "connected to " + mpd().socket()))
      << bridge->pending(ChildProcess::Stream::Err);
  return bridge;
}

}  // namespace bridge_test
