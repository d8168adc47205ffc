// The music app as an MPRIS2 player, driven and read by clients nobody here wrote
// (playerctl, busctl), each change seen from the host's queue and from the service.
#include <signal.h>
#include <systemd/sd-bus.h>

#include <deque>
#include <sstream>

#include "tests/e2e/desktop.h"

namespace e2e {
namespace {

constexpr const char* kName = "org.mpris.MediaPlayer2.PlayMusic";
constexpr const char* kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* kTrackList = "org.mpris.MediaPlayer2.TrackList";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The TrackList signals the player emits, seen by a client of the test's own.
class TrackListSignals {
public:
  struct Signal {
    std::string member;
    std::vector<std::string> paths;  // TrackRemoved: the id; TrackAdded: the new id, the one
                                     // it follows; TrackListReplaced: the ids, the current
  };

  TrackListSignals() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) throw std::runtime_error("no bus for the signal watch");
    owned_.reset(bus);
    bus_ = bus;
    std::string match = std::string("type='signal',interface='") + kTrackList + "'";
    if (sd_bus_add_match(bus_, nullptr, match.c_str(), onSignal, this) < 0)
      throw std::runtime_error("cannot watch the track list");
  }

  std::optional<Signal> next(std::chrono::milliseconds timeout = kPatience) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got_.empty()) {
      if (sd_bus_process(bus_, nullptr) > 0) continue;
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= 0ms) return std::nullopt;
      sd_bus_wait(bus_, static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
    }
    Signal s = got_.front();
    got_.pop_front();
    return s;
  }

private:
  static std::string trackIdOf(sd_bus_message* m) {
    std::string id;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return id;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      const char* path = nullptr;
      if (std::string_view(key) == "mpris:trackid" && sd_bus_message_read(m, "v", "o", &path) >= 0)
        id = path;
      else
        sd_bus_message_skip(m, "v");
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return id;
  }

  static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    Signal s{sd_bus_message_get_member(m), {}};
    const char* path = nullptr;
    if (s.member == "TrackAdded") s.paths.push_back(trackIdOf(m));
    if (s.member == "TrackListReplaced" && sd_bus_message_enter_container(m, 'a', "o") >= 0) {
      while (sd_bus_message_read(m, "o", &path) > 0) s.paths.push_back(path);
      sd_bus_message_exit_container(m);
    }
    if (sd_bus_message_read(m, "o", &path) > 0) s.paths.push_back(path);
    static_cast<TrackListSignals*>(userdata)->got_.push_back(s);
    return 0;
  }

  struct Close {
    void operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }
  };
  std::unique_ptr<sd_bus, Close> owned_;
  sd_bus* bus_ = nullptr;  // owned_'s
  std::deque<Signal> got_;
};

class Mpris : public DesktopTest {
protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped()) return;
    if (auto missing = missingTool({"playerctl", "busctl"}))
      GTEST_SKIP() << "skipped: " << *missing << " is not installed";
  }

  ToolRun playerctl(std::vector<std::string> args, const std::string& player = "PlayMusic") {
    args.insert(args.begin(), {"playerctl", "-p", player});
    return tool(args);
  }
  std::string ask(std::vector<std::string> args) { return chomp(playerctl(std::move(args)).out); }
  ToolRun busctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"busctl", "--user", "--no-pager"});
    return tool(args);
  }
  std::string property(const std::string& interface, const std::string& name) {
    return chomp(busctl({"get-property", kName, kPlayerPath, interface, name}).out);
  }
  // The host owns its name a moment after it starts.
  void waitForPlayer(const std::string& name = "PlayMusic") {
    ASSERT_TRUE(eventually([&] {
      std::istringstream players(tool({"playerctl", "-l"}).out);
      for (std::string line; std::getline(players, line);)
        if (line == name) return true;
      return false;
    })) << "playerctl never listed "
        << name;
  }
  std::string coverURL(int n) const { return "file://" + cover(n).string(); }
  static std::string trackId(int n) { return "/org/pelquin/PlayMusic/Track/" + std::to_string(n); }
};

TEST_F(Mpris, PlayerctlDrivesTheAppAndTheServiceHearsWhatFollows) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  waitForPlayer();
  EXPECT_EQ(ask({"status"}), "Playing");
  EXPECT_EQ(ask({"metadata", "--format",
                 "{{mpris:trackid}}|{{xesam:title}}|{{xesam:albumArtist}}|{{mpris:artUrl}}"}),
            "'" + trackId(1) + "'|Track 0|Artist 0|" + coverURL(1));  // quoted: an object path

  ASSERT_EQ(playerctl({"next"}).status, 0);
  expectAnnouncement(service.next(), "Track 2");
  EXPECT_TRUE(host.event(
      [](const Json& e) { return e["event"] == "updateCurrentTrackAndIndex" && e["current"] == 1; }));
  EXPECT_EQ(ask({"metadata", "xesam:title"}), "Track 1");

  ASSERT_EQ(playerctl({"previous"}).status, 0);
  expectAnnouncement(service.next(), "Track 1");
  EXPECT_EQ(ask({"metadata", "xesam:title"}), "Track 0");

  // Pausing changes the play state, not what is next: nothing to announce.
  ASSERT_EQ(playerctl({"play-pause"}).status, 0);
  EXPECT_EQ(ask({"status"}), "Paused");
  EXPECT_TRUE(
      host.event([](const Json& e) { return e["event"] == "updatePlayState" && e["playing"] == false; }));
  ASSERT_EQ(playerctl({"play-pause"}).status, 0);
  EXPECT_EQ(ask({"status"}), "Playing");
  EXPECT_TRUE(service.quietFor());

  // On the last track there is no next one: playerctl sees CanGoNext false and refuses;
  // the call itself does nothing.
  ASSERT_EQ(host.command("jump 3"), "ok");
  EXPECT_TRUE(service.next()->announcesNothing());
  EXPECT_EQ(property("org.mpris.MediaPlayer2.Player", "CanGoNext"), "b false");
  EXPECT_NE(playerctl({"next"}).status, 0);
  EXPECT_EQ(busctl({"call", kName, kPlayerPath, "org.mpris.MediaPlayer2.Player", "Next"}).status, 0);
  EXPECT_EQ(ask({"metadata", "xesam:title"}), "Track 3");
  EXPECT_TRUE(service.quietFor());
  host.quit();
}

TEST_F(Mpris, FollowSeesEveryChangeWhicheverRoadItTakes) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1), track(2)}));
  waitForPlayer();
  ChildProcess follow({*pelquin::test::findProgram("playerctl"), "-p", "PlayMusic", "--follow", "metadata",
                       "--format", "{{status}} {{xesam:title}}"},
                      environment());
  auto line = [&] { return follow.readLine(ChildProcess::Stream::Out, kPatience).value_or("(nothing)"); };
  EXPECT_EQ(line(), "Playing Track 0");
  ASSERT_EQ(host.command("next"), "ok");  // standard input
  EXPECT_EQ(line(), "Playing Track 1");
  ASSERT_EQ(playerctl({"pause"}).status, 0);  // MPRIS
  EXPECT_EQ(line(), "Paused Track 1");
  ASSERT_EQ(host.command("play"), "ok");
  EXPECT_EQ(line(), "Playing Track 1");
  ASSERT_EQ(host.command("jump 0"), "ok");
  EXPECT_EQ(line(), "Playing Track 0");
  follow.signal(SIGTERM);
  follow.wait(kPatience);
  host.quit();
}

// What busctl shows is what MPRIS types each member as.
TEST_F(Mpris, MembersHaveTheTypesMprisGivesThem) {
  Host host = startHost(writeQueue({track(0), track(1)}));
  waitForPlayer();
  auto introspection = busctl({"introspect", kName, kPlayerPath});
  ASSERT_EQ(introspection.status, 0) << introspection.err;
  // NAME TYPE SIGNATURE RESULT/VALUE FLAGS, per interface: "interface.member" -> "kind signature"
  std::map<std::string, std::string> members;
  std::istringstream table(introspection.out);
  std::string interface;
  for (std::string row; std::getline(table, row);) {
    std::istringstream words(row);
    std::string name, kind, signature;
    words >> name >> kind >> signature;
    if (kind == "interface")
      interface = name;
    else if (!name.empty() && name[0] == '.')
      members[interface + name] = kind + " " + signature;
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"org.mpris.MediaPlayer2.Identity", "property s"},
      {"org.mpris.MediaPlayer2.CanQuit", "property b"},
      {"org.mpris.MediaPlayer2.CanRaise", "property b"},
      {"org.mpris.MediaPlayer2.HasTrackList", "property b"},
      {"org.mpris.MediaPlayer2.SupportedUriSchemes", "property as"},
      {"org.mpris.MediaPlayer2.Quit", "method -"},
      {"org.mpris.MediaPlayer2.Player.PlaybackStatus", "property s"},
      {"org.mpris.MediaPlayer2.Player.Metadata", "property a{sv}"},
      {"org.mpris.MediaPlayer2.Player.Position", "property x"},
      {"org.mpris.MediaPlayer2.Player.Rate", "property d"},
      {"org.mpris.MediaPlayer2.Player.Volume", "property d"},
      {"org.mpris.MediaPlayer2.Player.CanGoNext", "property b"},
      {"org.mpris.MediaPlayer2.Player.CanControl", "property b"},
      {"org.mpris.MediaPlayer2.Player.Seek", "method x"},
      {"org.mpris.MediaPlayer2.Player.SetPosition", "method ox"},
      {"org.mpris.MediaPlayer2.Player.Seeked", "signal x"},
      {"org.mpris.MediaPlayer2.TrackList.Tracks", "property ao"},
      {"org.mpris.MediaPlayer2.TrackList.GetTracksMetadata", "method ao"},
      {"org.mpris.MediaPlayer2.TrackList.RemoveTrack", "method o"},
      {"org.mpris.MediaPlayer2.TrackList.TrackAdded", "signal a{sv}o"},
      {"org.mpris.MediaPlayer2.TrackList.TrackRemoved", "signal o"},
      {"org.mpris.MediaPlayer2.TrackList.TrackListReplaced", "signal aoo"},
  };
  for (const auto& [member, type] : expected) EXPECT_EQ(members[member], type) << member;

  EXPECT_EQ(property("org.mpris.MediaPlayer2", "Identity"), "s \"PlayMusic\"");
  EXPECT_EQ(property("org.mpris.MediaPlayer2", "CanRaise"), "b false");
  EXPECT_EQ(property("org.mpris.MediaPlayer2.Player", "Metadata"),
            "a{sv} 4 \"mpris:trackid\" o \"" + trackId(1) + "\" \"xesam:title\" s \"Track 0\" " +
                "\"xesam:albumArtist\" as 1 \"Artist 0\" \"mpris:artUrl\" s \"" + coverURL(1) + "\"");
  EXPECT_EQ(property("org.mpris.MediaPlayer2.Player", "CanGoPrevious"), "b false");
  EXPECT_EQ(property(kTrackList, "Tracks"), "ao 2 \"" + trackId(1) + "\" \"" + trackId(2) + "\"");
  host.quit();
}

TEST_F(Mpris, TheTrackListFollowsTheQueueWhoeverChangesIt) {
  Service service = startService();
  TrackListSignals signals;
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  auto loaded = signals.next();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->member, "TrackListReplaced");
  EXPECT_EQ(loaded->paths,
            (std::vector<std::string>{trackId(1), trackId(2), trackId(3), trackId(4), trackId(1)}));
  waitForPlayer();

  // The library's skip removes the next track (Track 1) through the host's queue manager.
  post("skip");
  auto skipped = signals.next();
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->member, "TrackRemoved");
  EXPECT_EQ(skipped->paths, std::vector<std::string>{trackId(2)});

  // RemoveTrack is the remove command: the queue loses Track 3, the track after Track 2.
  ASSERT_EQ(busctl({"call", kName, kPlayerPath, kTrackList, "RemoveTrack", "o", trackId(4)}).status, 0);
  auto removed = signals.next();
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->member, "TrackRemoved");
  EXPECT_EQ(removed->paths, std::vector<std::string>{trackId(4)});
  // The library sees that change as the host's report: the skipped track's successor.
  expectAnnouncement(service.next(), "Track 2");
  // The current track cannot be removed: the call does nothing.
  ASSERT_EQ(busctl({"call", kName, kPlayerPath, kTrackList, "RemoveTrack", "o", trackId(1)}).status, 0);

  ASSERT_EQ(host.command(R"(append {"title": "Track 9", "albumArtist": "Artist 9"})"), "ok");
  auto added = signals.next();
  ASSERT_TRUE(added);
  EXPECT_EQ(added->member, "TrackAdded");
  EXPECT_EQ(added->paths, (std::vector<std::string>{trackId(5), trackId(3)}));
  auto queue = host.command("queue");
  EXPECT_EQ(
      queue,
      R"(ok {"current": 0, "tracks": [{"title": "Track 0", "albumArtist": "Artist 0"}, )"
      R"({"title": "Track 2", "albumArtist": "Artist 2"}, {"title": "Track 9", "albumArtist": "Artist 9"}]})");

  // Asked for by id, unknown ids left out, in the order asked: a known number written
  // with a leading zero is not that track's id.
  std::string zeroed = trackId(5);
  zeroed.insert(zeroed.rfind('/') + 1, "0");
  auto metadata = busctl({"--json=short", "call", kName, kPlayerPath, kTrackList, "GetTracksMetadata", "ao",
                          "4", trackId(5), "/org/pelquin/PlayMusic/Track/99", zeroed, trackId(1)});
  ASSERT_EQ(metadata.status, 0) << metadata.err;
  Json reply = Json::parse(metadata.out);
  ASSERT_EQ(reply.at("type"), "aa{sv}");
  ASSERT_EQ(reply.at("data").at(0).size(), 2u);
  EXPECT_EQ(reply["data"][0][0]["xesam:title"]["data"], "Track 9");
  EXPECT_FALSE(reply["data"][0][0].contains("mpris:artUrl"));  // Track 9 has no artwork
  EXPECT_EQ(reply["data"][0][1]["xesam:title"]["data"], "Track 0");

  // GoTo is the jump command: the library announces the track after it.
  ASSERT_EQ(busctl({"call", kName, kPlayerPath, kTrackList, "GoTo", "o", trackId(3)}).status, 0);
  auto next = service.next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->title(), "Track 9");
  host.quit();
}

// A long queue shows as a window: the current track and the 20 after it, moved with the
// current track; what lies outside is unknown to every method.
TEST_F(Mpris, TheTrackListIsAWindowThatMovesWithTheCurrentTrack) {
  TrackListSignals signals;
  std::vector<Json> tracks;
  for (int i = 0; i < 30; ++i) tracks.push_back(track(i));
  Host host = startHost(writeQueue(tracks));
  auto ids = [](int first, int last) {
    std::vector<std::string> out;
    for (int n = first; n <= last; ++n) out.push_back(trackId(n));
    return out;
  };
  auto loaded = signals.next();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->member, "TrackListReplaced");
  std::vector<std::string> window = ids(1, 21);
  window.push_back(trackId(1));  // the current track
  EXPECT_EQ(loaded->paths, window);
  waitForPlayer();
  std::string tracksProperty = "ao 21";
  for (const auto& id : ids(1, 21)) tracksProperty += " \"" + id + "\"";
  EXPECT_EQ(property(kTrackList, "Tracks"), tracksProperty);

  // Track 21 (id 22) is in the queue, past the window: unknown to each method.
  auto metadata = busctl({"--json=short", "call", kName, kPlayerPath, kTrackList, "GetTracksMetadata", "ao",
                          "2", trackId(21), trackId(22)});
  ASSERT_EQ(metadata.status, 0) << metadata.err;
  Json reply = Json::parse(metadata.out);
  ASSERT_EQ(reply.at("data").at(0).size(), 1u);
  EXPECT_EQ(reply["data"][0][0]["xesam:title"]["data"], "Track 20");
  ASSERT_EQ(busctl({"call", kName, kPlayerPath, kTrackList, "GoTo", "o", trackId(22)}).status, 0);
  ASSERT_EQ(busctl({"call", kName, kPlayerPath, kTrackList, "RemoveTrack", "o", trackId(22)}).status, 0);
  EXPECT_EQ(ask({"metadata", "xesam:title"}), "Track 0");
  EXPECT_EQ(Json::parse(host.command("queue").substr(3))["tracks"].size(), 30u);

  // One step on: the old current track leaves at the front, one more comes in at the end.
  ASSERT_EQ(host.command("next"), "ok");
  auto left = signals.next();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->member, "TrackRemoved");
  EXPECT_EQ(left->paths, std::vector<std::string>{trackId(1)});
  auto came = signals.next();
  ASSERT_TRUE(came);
  EXPECT_EQ(came->member, "TrackAdded");
  EXPECT_EQ(came->paths, (std::vector<std::string>{trackId(22), trackId(21)}));

  // Now in the window, GoTo reaches it.
  ASSERT_EQ(busctl({"call", kName, kPlayerPath, kTrackList, "GoTo", "o", trackId(22)}).status, 0);
  EXPECT_EQ(ask({"metadata", "xesam:title"}), "Track 21");
  auto step = signals.next();
  ASSERT_TRUE(step);
  EXPECT_EQ(step->member, "TrackRemoved");  // ids 2 to 21 leave, 23 to 30 come
  EXPECT_EQ(step->paths, std::vector<std::string>{trackId(2)});

  // A jump to a track the window did not hold replaces the list.
  ASSERT_EQ(host.command("jump 0"), "ok");
  std::optional<TrackListSignals::Signal> replaced;
  while ((replaced = signals.next()) && replaced->member != "TrackListReplaced") {
  }
  ASSERT_TRUE(replaced);
  window = ids(1, 21);
  window.push_back(trackId(1));
  EXPECT_EQ(replaced->paths, window);
  host.quit();
}

TEST_F(Mpris, ASecondPlayerTakesAnInstanceNameAndQuitEndsTheHost) {
  Host first = startHost(writeQueue({track(0), track(1)}));
  waitForPlayer();
  Host second = startHost(writeQueue({track(2), track(3)}));
  waitForPlayer("PlayMusic.instance" + std::to_string(second.process().pid()));
  ASSERT_EQ(busctl({"call", kName, kPlayerPath, "org.mpris.MediaPlayer2", "Quit"}).status, 0);
  EXPECT_EQ(first.process().wait(kPatience), 0);
  EXPECT_TRUE(first.event("quit"));
  EXPECT_EQ(playerctl({"metadata", "xesam:title"},
                      "PlayMusic.instance" + std::to_string(second.process().pid()))
                .out,
            "Track 2\n");
  second.quit();
}

// The benchmarks run the host without its player: it then holds no MPRIS name, and the
// player started after it gets the plain one.
TEST_F(Mpris, WithoutMprisTheHostHoldsNoPlayerName) {
  Host quiet = startHost(writeQueue({track(0), track(1)}), {"--no-mpris"});
  ASSERT_EQ(quiet.command("queue").rfind("ok ", 0), 0u);  // loaded, commands read
  Host player = startHost(writeQueue({track(2), track(3)}));
  waitForPlayer();
  EXPECT_EQ(chomp(busctl({"call", "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", "s", kName})
                      .out),
            "u " + std::to_string(player.process().pid()));
  player.quit();
  quiet.quit();
}

}  // namespace
}  // namespace e2e
