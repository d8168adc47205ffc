// What the bridge takes of a player's metadata maps and Player properties, sent with
// every field of every type: a value of the wrong type is left out with a line, never
// read as another.
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/bus_ptr.h"
#include "common/session_bus.h"
#include "desktop/bridge/mpris/player_properties.h"
#include "desktop/bridge/mpris/track_metadata.h"
#include "tests/support/bus_test.h"

namespace bridge::mpris {
namespace {

using Append = std::function<int(sd_bus_message*)>;

// Messages are built and read back in place and none is sent; the bus connection is there because
// sd-bus needs one to create a message.
class MprisValues : public pelquin::test::BusTest {
protected:
  void SetUp() override {
    BusTest::SetUp();
    if (IsSkipped()) return;
    bus_ = sim::openSessionBus().bus;
    ASSERT_TRUE(bus_);
  }

  // A sealed message holding what `append` writes, read from its start.
  sim::BusMessagePtr message(const Append& append) {
    sd_bus_message* m = nullptr;
    // The destination, path and member are mere fillers that make a valid method call; the readers
    // under test look at the body alone.
    EXPECT_GE(sd_bus_message_new_method_call(bus_.get(), &m, "org.example", "/", "org.example", "M"), 0);
    // Owned before anything is appended, so a failing append does not leak the message.
    sim::BusMessagePtr owned(m);
    EXPECT_GE(append(m), 0);
    // sd-bus reads only sealed messages. The 1 is a cookie, which sending would otherwise assign,
    // and the 0 asks for the default timeout.
    EXPECT_GE(sd_bus_message_seal(m, 1, 0), 0);
    // Rewinds the whole message rather than the current container, so the reader starts at the
    // outermost value.
    EXPECT_GE(sd_bus_message_rewind(m, 1), 0);
    return owned;
  }

  sim::BusPtr bus_;
};

// An a{sv} of one entry, KEY and a variant of TYPE written by `value`.
Append entry(const char* key, const char* type, const Append& value) {
  // The containers nest as array, dict entry, variant, and are closed in the reverse order. After
  // a failure r stays negative and the remaining steps are skipped, so message() sees the first
  // error.
  return [=](sd_bus_message* m) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', key);
    // The variant's declared type has to match what `value` appends, or sd-bus refuses the append.
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', type);
    if (r >= 0) r = value(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r >= 0 ? sd_bus_message_close_container(m) : r;
  };
}

Append text(const char* type, const char* value) {
  // Only the first character of the type is used, which suits the string-like basic types, such as
  // "s" and "o". The lambda keeps the bare pointers, so the arguments must outlive it, as literals
  // do.
  return [=](sd_bus_message* m) { return sd_bus_message_append_basic(m, type[0], value); };
}
Append number(std::int32_t n) {
  return [=](sd_bus_message* m) { return sd_bus_message_append(m, "i", n); };
}
Append strings(std::vector<const char*> values) {
  return [=](sd_bus_message* m) {
    // The array is opened and closed even for no values, which gives a valid empty list rather
    // than an empty message.
    int r = sd_bus_message_open_container(m, 'a', "s");
    for (const char* v : values)
      if (r >= 0) r = sd_bus_message_append_basic(m, 's', v);
    return r >= 0 ? sd_bus_message_close_container(m) : r;
  };
}

// Whole TrackMetadata values are compared, so a value that strayed into another field would fail
// too. The list {"A", "", "B"} becomes "A, B", with the empty name left out and no stray comma. A
// lone string passes as an album artist without a line, whereas a list of numbers is refused with
// one, and an unknown key is passed over in silence.
TEST_F(MprisValues, MetadataTakesEachFieldOnlyAsItsOwnType) {
  struct Case {
    const char* what;
    Append map;
    TrackMetadata track;
    Problems problems;
  } cases[] = {
      {"a title", entry("xesam:title", "s", text("s", "Song")), {.title = "Song"}, {}},
      {"a numeric title",
       entry("xesam:title", "i", number(7)),
       {},
       {"xesam:title is of type 'i', not a string (s)"}},
      {"an object path as title",
       entry("xesam:title", "o", text("o", "/a")),
       {},
       {"xesam:title is of type 'o', not a string (s)"}},
      {"a track id", entry("mpris:trackid", "o", text("o", "/t/1")), {.trackId = "/t/1"}, {}},
      {"a track id as a string",
       entry("mpris:trackid", "s", text("s", "/t/1")),
       {},
       {"mpris:trackid is of type 's', not an object path (o)"}},
      {"album artists",
       entry("xesam:albumArtist", "as", strings({"A", "", "B"})),
       {.albumArtist = "A, B"},
       {}},
      {"an album artist as a lone string",
       entry("xesam:albumArtist", "s", text("s", "A")),
       {.albumArtist = "A"},
       {}},
      {"no album artist", entry("xesam:albumArtist", "as", strings({})), {}, {}},
      {"artists of numbers",
       entry("xesam:artist", "ai", [](sd_bus_message* m) { return sd_bus_message_append(m, "ai", 2, 1, 2); }),
       {},
       {"xesam:artist is of type 'ai', not a list of strings (as)"}},
      {"an art URL", entry("mpris:artUrl", "s", text("s", "file:///a.png")), {.artUrl = "file:///a.png"}, {}},
      {"an art URL as a map",
       entry("mpris:artUrl", "a{sv}",
             [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "x", "s", "y"); }),
       {},
       {"mpris:artUrl is of type 'a{sv}', not a string (s)"}},
      {"a key of nobody's",
       entry("x:y", "v", [](sd_bus_message* m) { return sd_bus_message_append(m, "v", "s", "z"); }),
       {},
       {}},
  };
  for (const auto& c : cases) {
    auto m = message(c.map);
    // Fresh for each case, as the reader reports its lines through this argument and the
    // comparison below is exact.
    Problems problems;
    auto track = readTrackMetadata(m.get(), problems);
    // A field of the wrong type does not fail the read: the map still gives a track, with that
    // field left empty.
    ASSERT_TRUE(track) << c.what;
    EXPECT_EQ(*track, c.track) << c.what;
    EXPECT_EQ(problems, c.problems) << c.what;
  }
}

TEST_F(MprisValues, TheAlbumArtistIsTheSubtitleWhicheverComesFirst) {
  // Each key's value is the key's own name, so the subtitle shows which field it was taken from.
  auto both = [](const char* first, const char* second) {
    return [=](sd_bus_message* m) {
      return sd_bus_message_append(m, "a{sv}", 2, first, "as", 1, first, second, "as", 1, second);
    };
  };
  // Both orders are tried because a reader that let the later entry win would pass with one of
  // them.
  for (auto order : {both("xesam:artist", "xesam:albumArtist"), both("xesam:albumArtist", "xesam:artist")}) {
    Problems problems;
    auto m = message(order);
    auto track = readTrackMetadata(m.get(), problems);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->subtitle(), "xesam:albumArtist");
  }
  // With no album artist the track's artist is the fallback.
  TrackMetadata artistOnly{.artist = "Solo"};
  EXPECT_EQ(artistOnly.subtitle(), "Solo");
}

// A bad property falls back to its own default, and the read still succeeds. An unknown loop name
// and a loop of the wrong type both end as Loop::None but give different lines. Absent properties
// give the same defaults with no line, since a player that leaves them out has sent nothing wrong.
TEST_F(MprisValues, PlayerPropertiesOfTheWrongTypeAreNoLoopNoShuffleNoTrack) {
  struct Case {
    const char* what;
    Append map;
    std::optional<std::string> current;
    Loop loop;
    bool shuffle;
    Problems problems;
  } cases[] = {
      {"all as MPRIS says",
       [](sd_bus_message* m) {
         // The arguments follow the signature: the number of entries, then for each one its key,
         // the variant's type and the contents. The inner map has a count of its own, and the 1
         // after "b" is true.
         return sd_bus_message_append(m, "a{sv}", 3, "Metadata", "a{sv}", 1, "mpris:trackid", "o", "/t/2",
                                      "LoopStatus", "s", "Playlist", "Shuffle", "b", 1);
       },
       "/t/2",
       Loop::Playlist,
       true,
       {}},
      {"none of them",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 0); },
       std::nullopt,
       Loop::None,
       false,
       {}},
      {"a loop of another name",
       entry("LoopStatus", "s", text("s", "Forever")),
       std::nullopt,
       Loop::None,
       false,
       {"LoopStatus is none of None, Track and Playlist: taken as None"}},
      {"a numeric loop",
       entry("LoopStatus", "u", [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 2U); }),
       std::nullopt,
       Loop::None,
       false,
       {"LoopStatus is of type 'u', not a string (s): taken as None"}},
      {"shuffle as a string",
       entry("Shuffle", "s", text("s", "true")),
       std::nullopt,
       Loop::None,
       false,
       {"Shuffle is of type 's', not a boolean (b): taken as off"}},
      {"metadata as a list",
       entry("Metadata", "as", strings({"mpris:trackid"})),
       std::nullopt,
       Loop::None,
       false,
       {"Metadata is of type 'as', not a map (a{sv})"}},
      {"a track id that is a string",
       [](sd_bus_message* m) {
         // The fault sits one level down: Metadata itself is a proper map, so the line names the
         // track id and not Metadata.
         return sd_bus_message_append(m, "a{sv}", 1, "Metadata", "a{sv}", 1, "mpris:trackid", "s", "/t/2");
       },
       std::nullopt,
       Loop::None,
       false,
       {"mpris:trackid is of type 's', not an object path (o)"}},
  };
  for (const auto& c : cases) {
    auto m = message(c.map);
    Problems problems;
    auto properties = readPlayerProperties(m.get(), problems);
    ASSERT_TRUE(properties) << c.what;
    EXPECT_EQ(properties->currentTrack, c.current) << c.what;
    EXPECT_EQ(properties->loop, c.loop) << c.what;
    EXPECT_EQ(properties->shuffle, c.shuffle) << c.what;
    // Compared as a whole, so an extra or repeated line fails the case as much as a missing one.
    EXPECT_EQ(problems, c.problems) << c.what;
  }
}

// When the outermost value is not a map there is nothing to take defaults from, so both readers
// return no result at all. That differs from an empty map, which is read as a player with no
// track, no loop and no shuffle.
TEST_F(MprisValues, SomethingOtherThanAMapIsNone) {
  auto list = message([](sd_bus_message* m) { return sd_bus_message_append(m, "as", 1, "x"); });
  // Shared by both reads, as this test looks at the results and not at the lines.
  Problems problems;
  EXPECT_FALSE(readTrackMetadata(list.get(), problems));
  auto word = message([](sd_bus_message* m) { return sd_bus_message_append(m, "s", "x"); });
  EXPECT_FALSE(readPlayerProperties(word.get(), problems));
}

}  // namespace
}  // namespace bridge::mpris
