// The bridge against a fake MPD that breaks the protocol or its bounds: each case gets
// one line saying what happened and a new connection, the bridge's memory stays
// bounded, and the service never sees the track that was being read; and what the fake
// MPD can do on cue: a skip raced with a track boundary.
#include <fstream>

#include "tests/bridge/bridge_system.h"
#include "tests/bridge/fake_mpd.h"

namespace bridge_test {
namespace {

using Then = FakeReply::Then;

// Peak and current resident size of a process, in KiB.
long statusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

class FakeMpdTest : public BridgeTest {
protected:
  std::string socket() const { return (work() / "fake-mpd").string(); }
  std::unique_ptr<ChildProcess> startFakeBridge() { return startBridge({"mpd", "--host", socket()}); }
};

struct HostileCase {
  const char* name;
  const char* command;  // the first command whose answer is hostile
  FakeReply reply;
  const char* line;  // a part of the bridge's line
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileServer : public FakeMpdTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileServer, OneLineThenAnotherConnection) {
  const HostileCase& c = GetParam();
  // Hostile on the first connection only: the second is MPD as usual.
  FakeMpd fake(socket(), [&c](const std::string& command, int connection) {
    if (connection == 1 && command.rfind(c.command, 0) == 0) return c.reply;
    return FakeMpd::usual(command);
  });
  Service service = startService();
  auto bridge = startFakeBridge();
  ASSERT_TRUE(bridgeLine(*bridge, "connected to"));
  const long before = statusField(bridge->pid(), "VmRSS");
  auto line = bridgeLine(*bridge, "lost");
  ASSERT_TRUE(line) << bridge->pending(ChildProcess::Stream::Err);
  EXPECT_NE(line->find(c.line), std::string::npos) << *line;
  // Memory bounded: the bridge kept none of what the server claimed or flooded it with.
  EXPECT_LT(statusField(bridge->pid(), "VmHWM") - before, 16 * 1024) << "KiB";
  EXPECT_TRUE(
      fake.waitFor([](const auto& r) { return !r.empty() && r.back().connection == 2; }, e2e::kPatience));
  // Registered, nothing is next while away (said once, though the session never got as
  // far as an announcement), then the second session: registered, and Title 2 next.
  ASSERT_TRUE(isRegistration(service.next()));
  EXPECT_TRUE(announcesNothing(service.next()));
  ASSERT_TRUE(isRegistration(service.next()));
  auto back = service.next();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title(), "Title 2") << back->userInfo.dump();
}

std::string statusHead() { return "volume: -1\nrepeat: 0\n"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileServer,
    ::testing::Values(
        HostileCase{"chunkClaims4GB",
                    "readpicture",
                    {"size: 4294967296\ntype: image/png\nbinary: 4294967296\n", Then::Hang},
                    "picture chunk of 4294967296"},
        HostileCase{"chunkFloods100MB",
                    "readpicture",
                    {"size: 1000\nbinary: 1000\n" + std::string(100 << 20, 'x'), Then::Serve},
                    "reading a picture"},
        HostileCase{"closesMidChunk",
                    "readpicture",
                    {"size: 100\nbinary: 100\n" + std::string(50, 'x'), Then::Close},
                    "closed the connection"},
        HostileCase{"line10MB",
                    "playlistid",
                    {"file: dir/2.flac\nTitle: " + std::string(10 << 20, 'a') + "\nOK\n", Then::Serve},
                    "reading a song"},
        HostileCase{"stopsMidResponse", "status", {statusHead(), Then::Hang}, "no answer within 3 s"},
        HostileCase{"sizeNotANumber", "readpicture", {"size: lots\nbinary: 10\n", Then::Hang}, "no number"}),
    [](const auto& param) { return std::string(param.param.name); });

// Tags as a server may send them: bytes that are not UTF-8, and a NUL, which ends the
// tag for libmpdclient. The track is announced; the service takes it (and writes each
// stray byte as an escape of its own, which is no JSON that nlohmann reads: the line is
// checked as text).
TEST_F(FakeMpdTest, TagsThatAreNotUtf8AreAnnounced) {
  FakeMpd fake(socket(), [](const std::string& command, int) {
    if (command.rfind("playlistid", 0) == 0)
      return FakeReply{"file: dir/2.flac\nTitle: Bad\xff\xfe" + std::string(1, '\0') +
                       "Hidden\nAlbumArtist: A\xc3\nId: 2\nOK\n"};
    return FakeMpd::usual(command);
  });
  Service service = startService();
  auto bridge = startFakeBridge();
  ASSERT_TRUE(isRegistration(service.next()));
  auto line = service.process().readLine(ChildProcess::Stream::Out, e2e::kPatience);
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("nextTrack"), std::string::npos) << *line;
  EXPECT_NE(line->find("\"title\":\"Bad"), std::string::npos) << *line;
  EXPECT_EQ(line->find("Hidden"), std::string::npos) << *line;
}

// A server that answers nextsongid but has neither picture command (Mopidy's frontend):
// songs without artwork, said once for the bridge's run.
TEST_F(FakeMpdTest, NoPictureCommandsIsSaidOnce) {
  FakeMpd fake(socket(), [](const std::string& command, int) {
    if (command.rfind("readpicture", 0) == 0)
      return FakeReply{"ACK [5@0] {} unknown command \"readpicture\"\n"};
    if (command.rfind("albumart", 0) == 0) return FakeReply{"ACK [5@0] {} unknown command \"albumart\"\n"};
    return FakeMpd::usual(command);
  });
  Service service = startService();
  auto bridge = startFakeBridge();
  ASSERT_TRUE(isRegistration(service.next()));
  auto message = service.next();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->title(), "Title 2");
  EXPECT_FALSE(message->userInfo.contains("/metadata/artwork"_json_pointer));
  EXPECT_TRUE(bridgeLine(*bridge, "neither readpicture nor albumart"));
  ASSERT_TRUE(refreshUntilAnnounced(service));
  auto asked = [](const auto& received) {
    int n = 0;
    for (const auto& r : received) n += startsWith(r, "readpicture");
    return n;
  };
  EXPECT_EQ(asked(fake.received()), 1) << "asked again after the server said it has no such command";
}

struct RaceCase {
  const char* name;
  bool boundary;  // the track changes between the announcement and the skip
  bool deletes;
};

void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.name; }

class SkipRace : public FakeMpdTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(SkipRace, DeletesOnlyWhileTheAnnouncedSongIsNext) {
  std::atomic<unsigned> current{1};
  FakeMpd fake(socket(),
               [&current](const std::string& command, int) { return FakeMpd::usual(command, current); });
  Service service = startService();
  auto bridge = startFakeBridge();
  ASSERT_TRUE(isRegistration(service.next()));
  expectNext(service.next(), "Title 2");
  expectNext(refreshUntilAnnounced(service), "Title 2");
  // MPD moved on to song 2 without the bridge hearing of it yet (its idle answer not
  // sent): the skip must find song 2 current, not next.
  if (GetParam().boundary) current = 2;
  const std::size_t before = fake.received().size();
  postCommand("skip");
  // The skip is done once the bridge is back in idle after the noidle it began with.
  ASSERT_TRUE(fake.waitFor(
      [before](const auto& r) {
        bool left = false;
        for (std::size_t i = before; i < r.size(); ++i) {
          if (startsWith(r[i], "noidle")) left = true;
          if (left && startsWith(r[i], "idle")) return true;
        }
        return false;
      },
      e2e::kPatience));
  bool deleted = false;
  for (const auto& r : fake.received()) deleted = deleted || startsWith(r, "deleteid");
  EXPECT_EQ(deleted, GetParam().deletes);
  if (GetParam().deletes) {
    auto received = fake.received();
    auto it = std::find_if(received.begin(), received.end(),
                           [](const auto& r) { return startsWith(r, "deleteid"); });
    EXPECT_EQ(it->command, "deleteid \"2\"");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipRace,
                         ::testing::Values(RaceCase{"stillNext", false, true},
                                           RaceCase{"trackBoundary", true, false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace bridge_test
