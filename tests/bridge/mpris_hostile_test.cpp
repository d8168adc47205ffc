// Players that do what MPRIS does not say: values of the wrong type, a track id that is
// no object path, a list of a million tracks, signals from a connection that does not
// own the name, a player that stops answering. Each is a line or ignored; the source
// goes on following the player.
#include <gtest/gtest.h>

#include "tests/bridge/mpris_fake_player.h"
#include "tests/bridge/mpris_players.h"

namespace bridge::mpris::test {
namespace {

constexpr const char* kHostileName = "org.mpris.MediaPlayer2.hostile";

using Write = std::function<int(sd_bus_message*)>;
Write value(const char* type, const char* text) {
  return [=](sd_bus_message* m) { return sd_bus_message_append_basic(m, type[0], text); };
}

class MprisHostile : public MprisPlayers {
protected:
  std::unique_ptr<FakePlayer> player(const char* name = kHostileName) {
    auto fake = std::make_unique<FakePlayer>(loop(), name);
    fake->tracks = {"/t/1", "/t/2"};
    fake->current = "/t/1";
    fake->metadata["/t/2"] = {"Two", "Artist 2", ""};
    return fake;
  }
};

TEST_F(MprisHostile, AValueOfTheWrongTypeIsALineAndTakenAsAbsent) {
  struct Case {
    const char* property;
    FakePlayer::Raw raw;
    std::string next;  // what is announced
    std::string line;
  } cases[] = {
      {"Metadata",
       {"a{sv}",
        [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "mpris:trackid", "s", "/t/1"); }},
       "nothing",
       "mpris:trackid is of type 's', not an object path (o)"},
      {"Metadata", {"s", value("s", "/t/1")}, "nothing", "Metadata is of type 's', not a map (a{sv})"},
      {"LoopStatus",
       {"i", [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 2); }},
       "/t/2",
       "LoopStatus is of type 'i', not a string (s): taken as None"},
      {"Shuffle",
       {"s", value("s", "yes")},
       "/t/2",
       "Shuffle is of type 's', not a boolean (b): taken as off"},
      {"Tracks",
       {"as", [](sd_bus_message* m) { return sd_bus_message_append(m, "as", 1, "/t/1"); }},
       "none",
       "no track list, nothing to announce"},
  };
  std::vector<std::unique_ptr<FakePlayer>> fakes;  // kept: one quitting would announce
  for (auto& c : cases) {
    std::string name = std::string(kHostileName) + std::to_string(fakes.size());
    fakes.push_back(player(name.c_str()));
    fakes.back()->raw[c.property] = c.raw;
    if (c.next == "none") {
      EXPECT_TRUE(said(name + ": " + c.line)) << c.property;
    } else {
      EXPECT_EQ(idOf(next()), c.next) << c.property;
      EXPECT_TRUE(said(name + ": " + c.line)) << c.property;
    }
  }
}

// What is measured is what is asked and kept, not how fast a sanitizer builds the list:
// the deadline and the wait leave it minutes.
TEST_F(MprisHostile, TheNextTrackOfAMillionIsAskedForAlone) {
  setCallDeadline(std::chrono::minutes(2));
  auto fake = player();
  fake->tracks.clear();
  for (int i = 0; i < 1000000; ++i) fake->tracks.push_back("/t/" + std::to_string(i));
  fake->current = "/t/999998";
  fake->metadata["/t/999999"] = {"Last", "Artist", ""};
  auto a = next(std::chrono::minutes(2));
  ASSERT_EQ(idOf(a), "/t/999999");
  EXPECT_EQ(a->next->metadata.title, "Last");
  EXPECT_EQ(fake->metadataAsked, std::vector<std::vector<std::string>>{{"/t/999999"}});
}

// No map for the track after the current one: the list moved between the two calls, so
// it is read once more; a player that never gives one announces nothing (not a track
// without a title) and is told once.
TEST_F(MprisHostile, NoMetadataForTheNextTrackIsNoAnnouncementAndOneLine) {
  auto fake = player();
  fake->noTrackMetadata = true;
  EXPECT_TRUE(said(std::string(kHostileName) +
                   ": GetTracksMetadata gives no metadata for the track after the current one"));
  EXPECT_TRUE(quietFor());
  EXPECT_TRUE(announced.empty());
  EXPECT_EQ(fake->metadataAsked.size(), 2U);
  fake->noTrackMetadata = false;
  fake->invalidate(kPlayerInterface, {"Metadata"});
  EXPECT_EQ(idOf(next()), "/t/2");
}

TEST_F(MprisHostile, SignalsFromAConnectionThatDoesNotOwnTheNameAreIgnored) {
  auto fake = player();
  ASSERT_EQ(idOf(next()), "/t/2");
  int reads = fake->getAllCalls;
  fake->current = "/t/2";  // a read would announce nothing next

  // Another connection's PropertiesChanged, broadcast and sent straight to the bridge.
  FakePlayer intruder(loop(), "org.example.intruder");
  intruder.invalidate(kPlayerInterface, {"Metadata"});
  const char* bridge = nullptr;
  ASSERT_GE(sd_bus_get_unique_name(bridgeBus(), &bridge), 0);
  sd_bus_message* signal = nullptr;
  ASSERT_GE(sd_bus_message_new_signal(intruder.bus(), &signal, "/org/mpris/MediaPlayer2",
                                      "org.freedesktop.DBus.Properties", "PropertiesChanged"),
            0);
  sim::BusMessagePtr owned(signal);
  ASSERT_GE(sd_bus_message_set_destination(signal, bridge), 0);
  ASSERT_GE(sd_bus_message_append(signal, "sa{sv}as", kPlayerInterface, 0, 1, "Metadata"), 0);
  ASSERT_GE(sd_bus_send(intruder.bus(), signal, nullptr), 0);
  EXPECT_TRUE(quietFor());
  EXPECT_EQ(fake->getAllCalls, reads);

  fake->invalidate(kPlayerInterface, {"Metadata"});
  EXPECT_EQ(idOf(next()), "nothing");
}

TEST_F(MprisHostile, APlayerThatStopsAnsweringCostsALineAndIsReadAgainOnItsNextChange) {
  auto fake = player();
  ASSERT_EQ(idOf(next()), "/t/2");
  setCallDeadline(500ms);  // for the calls from now on
  fake->stalled = true;
  fake->current = "/t/2";
  fake->invalidate(kPlayerInterface, {"Metadata"});
  EXPECT_TRUE(said(std::string(kHostileName) + ": reading the Player properties failed"));
  EXPECT_TRUE(announced.size() == 1);
  fake->stalled = false;
  fake->invalidate(kPlayerInterface, {"Metadata"});
  EXPECT_EQ(idOf(next()), "nothing");
}

}  // namespace
}  // namespace bridge::mpris::test
