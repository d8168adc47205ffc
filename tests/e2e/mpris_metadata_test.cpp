// GetTracksMetadata of very many ids, which the host reads a slice at a time: ids it does
// not know are skipped, each track is given once, where it is first asked for, and slices
// join into one answer in the order asked.
#include <systemd/sd-bus.h>

#include "tests/e2e/desktop.h"

namespace e2e {
namespace {

// Asks a running host's player for the metadata of long id lists, up to 200,000 in one call, and
// compares the titles that come back, in order. The fixture keeps its own bus connection; titlesOf
// builds the call, waits for the answer and takes the title out of each track's dictionary. A test
// must wait for playerServes first, since the host owns its name only some time after it starts.
constexpr const char* kPlayerName = "org.mpris.MediaPlayer2.PlayMusic";

// Ids count from 1 while the titles count from 0: idOf(2) is the track titled "Track 1".
std::string idOf(int n) { return "/org/pelquin/PlayMusic/Track/" + std::to_string(n); }

// `count` ids of tracks no queue here has.
std::vector<std::string> unknownIds(int count) {
  // Numbering from 1,000,000 stays clear of the few ids a test's queue uses. Two calls with the
  // same count give the same ids.
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(idOf(1'000'000 + i));
  return ids;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class ManyTrackIds : public DesktopTest {
protected:
  void SetUp() override {
    DesktopTest::SetUp();
    sd_bus* raw = nullptr;
    ASSERT_GE(sd_bus_open_user(&raw), 0);
    bus_.reset(raw);
  }

  // GetNameOwner fails while nobody owns the name, so a call that succeeds means the player is
  // there.
  bool playerServes() {
    return sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetNameOwner", nullptr, nullptr, "s",
                              kPlayerName) >= 0;
  }

  // The titles GetTracksMetadata answers `ids` with; a failed call fails the test.
  std::vector<std::string> titlesOf(const std::vector<std::string>& ids) {
    sd_bus_message* call = nullptr;
    EXPECT_GE(sd_bus_message_new_method_call(bus_.get(), &call, kPlayerName, "/org/mpris/MediaPlayer2",
                                             "org.mpris.MediaPlayer2.TrackList", "GetTracksMetadata"),
              0);
    Message owned(call);
    sd_bus_message_open_container(call, 'a', "o");
    for (const auto& id : ids) sd_bus_message_append(call, "o", id.c_str());
    sd_bus_message_close_container(call);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // sd-bus takes the timeout in microseconds, hence the conversion.
    int r = sd_bus_call(bus_.get(), call, std::chrono::microseconds(kPatience).count(), &error, &reply);
    Message answer(reply);
    EXPECT_GE(r, 0) << (error.message ? error.message : "no answer");
    sd_bus_error_free(&error);
    std::vector<std::string> titles;
    if (r < 0 || sd_bus_message_enter_container(reply, 'a', "a{sv}") < 0) return titles;
    // Entering gives 0 at the end of an array, which ends each loop. The outer one walks the
    // tracks, the inner one a track's entries.
    while (sd_bus_message_enter_container(reply, 'a', "{sv}") > 0) {
      while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* key = nullptr;
        const char* title = nullptr;
        sd_bus_message_read(reply, "s", &key);
        if (std::string_view(key) == "xesam:title" && sd_bus_message_read(reply, "v", "s", &title) >= 0)
          titles.emplace_back(title);
        else
          sd_bus_message_skip(reply, "v");
        // Each entry must be read to its end, by the title read or the skip, before it can be
        // left; otherwise the next one could not be entered.
        sd_bus_message_exit_container(reply);
      }
      sd_bus_message_exit_container(reply);
    }
    return titles;
  }

private:
  struct Unref {
    void operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }
    void operator()(sd_bus_message* m) const noexcept { sd_bus_message_unref(m); }
  };
  using Message = std::unique_ptr<sd_bus_message, Unref>;
  std::unique_ptr<sd_bus, Unref> bus_;
};

TEST_F(ManyTrackIds, UnknownIdsAreSkippedAndEachTrackIsGivenOnceWhereFirstAsked) {
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}));
  ASSERT_TRUE(eventually([&] { return playerServes(); }));
  // In the last case id 3 is asked for 10,000 times, then 1, then 3 again: "Track 2" comes once,
  // at the front, then "Track 0", and the late repeat adds nothing.
  const struct {
    const char* name;
    std::vector<std::string> ids;
    std::vector<std::string> titles;
  } cases[] = {
      {"200,000 unknown ids", unknownIds(200'000), {}},
      {"known ids among unknown ones, many slices apart",
       joined({{idOf(2)}, unknownIds(10'000), {idOf(4)}, unknownIds(10'000), {idOf(1)}}),
       {"Track 1", "Track 3", "Track 0"}},
      {"a track asked for again and again",
       joined({std::vector<std::string>(10'000, idOf(3)), {idOf(1), idOf(3)}}),
       {"Track 2", "Track 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(titlesOf(c.ids), c.titles);
  }
  // No track has that index, so the expected answer is an error; getting one shows that the host
  // still reads commands after the long calls.
  EXPECT_EQ(host.command("jump 999999999").rfind("error", 0), 0u) << "the host went on answering";
  host.quit();
}

}  // namespace
}  // namespace e2e
