// listen --write-dir: the files a stream overlay reads, never seen empty or half
// written, only for app ids that may name a file, never over a file the listener did
// not make, and for a bounded number of apps.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "tests/e2e/overlay_support.h"

namespace e2e {
namespace {

class OverlayFiles : public SystemTest {
protected:
  std::filesystem::path dir() const { return work() / "overlay"; }

  // listen --json --write-dir DIR and `extra`, once it listens.
  Service startWriter(std::vector<std::string> extra = {}, const std::vector<std::string>& env = {}) {
    extra.insert(extra.begin(), {"--write-dir", dir().string()});
    return startService(std::move(extra), env);
  }
  std::string file(const std::string& app, const std::string& suffix) const {
    return readWhole(dir() / (app + suffix)).value_or("(missing)");
  }
  // The file once it holds `expected`, or what it holds after `patience`: the files
  // follow a message's line soon after, not with it.
  std::string settled(const std::string& app, const std::string& suffix, const std::string& expected,
                      std::chrono::milliseconds patience = kPatience) const {
    auto until = std::chrono::steady_clock::now() + patience;
    std::string held = file(app, suffix);
    while (held != expected && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      held = file(app, suffix);
    }
    return held;
  }
  // The sequence of the announcement APP.json holds once it is at least `sequence`.
  int settledSequence(const std::string& app, int sequence,
                      std::chrono::milliseconds patience = kPatience) const {
    auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
      Json held = Json::parse(file(app, ".json"), nullptr, false);
      int at = held.is_object() ? held.value("sequence", 0) : 0;
      if (at >= sequence || std::chrono::steady_clock::now() >= until) return at;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // What the folder holds but the listener's record of the files it wrote.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
      if (entry.path().filename() != ".pelquin-written") found.insert(entry.path().filename());
    return found;
  }
  std::string errLine(Service& service) {
    return service.process().readLine(ChildProcess::Stream::Err, kPatience).value_or("(no line)");
  }
};

// What a reader saw of one file: each distinct content once.
struct Seen {
  std::filesystem::path path;
  std::set<std::string> contents;
  // Counts reads that found no file. A writer that removed the old file before putting the new one
  // in place would show up here and not in `contents`.
  int missing = 0;
};

// A PNG's width and height from its header.
Json pngSize(const std::string& png) {
  // PNG numbers are big-endian: the bytes 00 00 00 3c give 60. The casts matter where char is
  // signed, since a byte of 0x80 or more would otherwise spread its sign bit over the higher
  // bytes.
  auto at = [&](std::size_t i) {
    return (static_cast<unsigned char>(png[i]) << 24) | (static_cast<unsigned char>(png[i + 1]) << 16) |
           (static_cast<unsigned char>(png[i + 2]) << 8) | static_cast<unsigned char>(png[i + 3]);
  };
  // Width and height end at byte 24, so anything shorter gives null before `at` reads past the
  // end.
  return png.size() < 24 ? Json() : Json{{"width", at(16)}, {"height", at(20)}};
}

// The fixed ending makes a cut text recognisable. Without it "Track 12" cut short would be "Track
// 1", itself a valid title; with it, "Track 12 of 10" matches nothing that was announced.
std::string titleOf(int i) { return "Track " + std::to_string(i) + " of 1000"; }
std::string artistOf(int i) { return "Artist " + std::to_string(i) + " of 1000"; }

TEST_F(OverlayFiles, AReaderNeverSeesAnEmptyOrPartialFileWhileAThousandAnnouncementsArrive) {
  std::vector<std::string> covers;
  for (int n = 1; n <= 5; ++n) covers.push_back(coverAsSent(cover(n)));
  // Each write goes in two halves 300 µs apart: a writer that wrote in place would be seen.
  Service service = startWriter({"--fault", "slow-writes"});
  Announcer announcer(bus().address());
  auto trackOf = [&](int i) -> std::optional<Announcer::Track> {
    if (i % 10 == 9) return std::nullopt;
    return Announcer::Track{titleOf(i), artistOf(i), covers[static_cast<std::size_t>(i) % covers.size()]};
  };
  announcer.announce(kStreamApp, trackOf(0));
  ASSERT_TRUE(service.next());
  ASSERT_EQ(settledSequence(kStreamApp, 1), 1);

  std::vector<Seen> seen;
  for (const char* suffix : {".title.txt", ".artist.txt", ".json", ".png"})
    seen.push_back(Seen{dir() / (std::string(kStreamApp) + suffix), {}, 0});
  std::atomic<bool> done{false};
  long reads = 0;
  std::thread reader([&] {
    while (!done.load()) {
      for (Seen& s : seen) {
        auto bytes = readWhole(s.path);
        if (!bytes)
          ++s.missing;
        else if (s.contents.size() < 20000)
          s.contents.insert(std::move(*bytes));
        ++reads;
      }
    }
  });
  for (int i = 1; i < 1000; ++i) announcer.announce(kStreamApp, trackOf(i));
  for (int i = 1; i < 1000; ++i)
    if (!service.next()) break;
  EXPECT_EQ(settledSequence(kStreamApp, 1000), 1000);
  done = true;
  reader.join();

  std::set<std::string> titles{"Nothing is next"}, artists{""}, pngs(covers.begin(), covers.end());
  for (int i = 0; i < 1000; ++i) titles.insert(titleOf(i)), artists.insert(artistOf(i));
  pngs.insert(file(kStreamApp, ".png"));  // the last announcement said nothing is next: the blank cover
  for (const Seen& s : seen) EXPECT_EQ(s.missing, 0) << s.path;
  for (const auto& title : seen[0].contents)
    EXPECT_TRUE(titles.contains(title)) << "title \"" << title << "\"";
  for (const auto& artist : seen[1].contents)
    EXPECT_TRUE(artists.contains(artist)) << "artist \"" << artist << "\"";
  for (const auto& json : seen[2].contents) {
    Json parsed = Json::parse(json, nullptr, false);
    EXPECT_TRUE(!parsed.is_discarded() && parsed.contains("sequence")) << "json \"" << json << "\"";
  }
  for (const auto& png : seen[3].contents)
    EXPECT_TRUE(pngs.contains(png)) << "a cover of " << png.size() << " bytes";
  EXPECT_EQ(pngs.size(), 6U) << "the blank cover is one of the sample covers";
  // The reader overlapped the writes: it saw announcements go by between the first and
  // the last (not every one: an app's writes coalesce, the latest winning).
  EXPECT_GT(seen[2].contents.size(), 2U) << reads << " reads";
  EXPECT_EQ(file(kStreamApp, ".title.txt"), "Nothing is next");
  EXPECT_EQ(file(kStreamApp, ".artist.txt"), "");
  Json last = Json::parse(file(kStreamApp, ".json"));
  EXPECT_EQ(last.value("sequence", 0), 1000);
  EXPECT_TRUE(last.value("nothingNext", false));
}

TEST_F(OverlayFiles, AnAnnouncementFillsEveryFileAndNothingNextHasItsOwnText) {
  Service service = startWriter({"--nothing-next", "Silence for now"});
  Announcer announcer(bus().address());
  announcer.registration(kStreamApp);
  ASSERT_TRUE(service.next());
  EXPECT_EQ(settled(kStreamApp, ".title.txt", "Silence for now"), "Silence for now")
      << "a registered app has files";
  std::string png = coverAsSent(cover(2));
  announcer.announce(kStreamApp, Announcer::Track{"Paper <Lanterns> \"&\"\n", "Mira Solen", png});
  ASSERT_TRUE(service.next());
  EXPECT_EQ(settledSequence(kStreamApp, 2), 2);
  EXPECT_EQ(file(kStreamApp, ".title.txt"), "Paper <Lanterns> \"&\"\n");
  EXPECT_EQ(file(kStreamApp, ".artist.txt"), "Mira Solen");
  EXPECT_TRUE(file(kStreamApp, ".png") == png);
  Json artwork = pngSize(png);
  artwork["bytes"] = png.size();
  EXPECT_EQ(Json::parse(file(kStreamApp, ".json")), (Json{{"app", kStreamApp},
                                                          {"sequence", 2},
                                                          {"nothingNext", false},
                                                          {"title", "Paper <Lanterns> \"&\"\n"},
                                                          {"subtitle", "Mira Solen"},
                                                          {"artwork", artwork}}));
  announcer.announce(kStreamApp, std::nullopt);
  ASSERT_TRUE(service.next());
  EXPECT_EQ(settledSequence(kStreamApp, 3), 3);
  EXPECT_EQ(file(kStreamApp, ".title.txt"), "Silence for now");
  EXPECT_EQ(file(kStreamApp, ".artist.txt"), "");
  std::string blank = file(kStreamApp, ".png");
  EXPECT_EQ(pngSize(blank), (Json{{"width", 60}, {"height", 60}})) << "the blank cover";
  EXPECT_EQ(names(),
            (std::set<std::string>{std::string(kStreamApp) + ".title.txt",
                                   std::string(kStreamApp) + ".artist.txt", std::string(kStreamApp) + ".json",
                                   std::string(kStreamApp) + ".png"}));
}

TEST_F(OverlayFiles, AnIdThatCannotNameAFileGetsNoneAndOneLineAMinute) {
  Service service = startWriter();
  Announcer announcer(bus().address());
  const std::string refused[] = {
      "../escape", "a/b", "..", ".", "", "com.x y", "caf\xc3\xa9", "x\nfake line", std::string(245, 'a')};
  for (const auto& app : refused) {
    announcer.announce(app, Announcer::Track{"T", "A", std::nullopt});
    ASSERT_TRUE(service.next());
  }
  std::string line = errLine(service);
  EXPECT_NE(line.find("an app id that is no bundle identifier gets no files, the first \"../escape\""),
            std::string::npos)
      << line;
  announcer.announce(kStreamApp, Announcer::Track{"T", "A", std::nullopt});
  ASSERT_TRUE(service.next());
  EXPECT_EQ(settledSequence(kStreamApp, 10), 10);
  EXPECT_FALSE(service.process().readLine(ChildProcess::Stream::Err, kQuietPeriod))
      << "one line for them all, not one an id";
  EXPECT_EQ(names().size(), 4U);
  EXPECT_FALSE(std::filesystem::exists(work() / "escape.title.txt"));
}

// The rule's longest id still names its longest file (APP.artist.txt, 255 bytes).
TEST_F(OverlayFiles, TheLongestIdTheRuleTakesNamesEveryFile) {
  Service service = startWriter();
  Announcer announcer(bus().address());
  const std::string app(244, 'a');
  announcer.announce(app, Announcer::Track{"T", "A", std::nullopt});
  ASSERT_TRUE(service.next());
  EXPECT_EQ(settledSequence(app, 1), 1);
  for (const char* suffix : {".title.txt", ".artist.txt", ".png"})
    EXPECT_NE(file(app, suffix), "(missing)") << suffix;
  EXPECT_FALSE(service.process().readLine(ChildProcess::Stream::Err, kQuietPeriod));
}

// Every write saves the ledger first: one that cannot be saved is named, not the file,
// and said once for every announcement that follows.
TEST_F(OverlayFiles, ALedgerThatCannotBeSavedIsNamedInOneLine) {
  std::filesystem::create_directories(dir() / ".pelquin-written");
  Service service = startWriter();
  Announcer announcer(bus().address());
  for (const char* title : {"One", "Two", "Three"}) {
    announcer.announce(kStreamApp, Announcer::Track{title, "A", std::nullopt});
    ASSERT_TRUE(service.next());
  }
  std::string line = errLine(service);
  EXPECT_NE(line.find(": cannot write .pelquin-written: Is a directory (listening goes on)"),
            std::string::npos)
      << line;
  EXPECT_FALSE(service.process().readLine(ChildProcess::Stream::Err, kQuietPeriod)) << "one line in all";
}

TEST_F(OverlayFiles, AFileTheListenerDidNotMakeIsLeftAlone) {
  std::filesystem::create_directories(dir());
  std::ofstream(work() / "victim") << "precious";
  std::filesystem::create_symlink(work() / "victim", dir() / (std::string(kStreamApp) + ".title.txt"));
  std::ofstream(dir() / (std::string(kStreamApp) + ".json")) << "someone else's";
  Service service = startWriter();
  Announcer announcer(bus().address());
  for (const char* artist : {"A", "B"}) {
    announcer.announce(kStreamApp, Announcer::Track{"T", artist, std::nullopt});
    ASSERT_TRUE(service.next());
  }
  for (const char* suffix : {".title.txt", ".json"}) {
    std::string line = errLine(service);
    EXPECT_NE(line.find(std::string(kStreamApp) + suffix + ": a file no listener wrote is there"),
              std::string::npos)
        << line;
  }
  EXPECT_FALSE(service.process().readLine(ChildProcess::Stream::Err, kQuietPeriod))
      << "a name is said once, not once an announcement";
  EXPECT_EQ(settled(kStreamApp, ".artist.txt", "B"), "B");
  EXPECT_EQ(*readWhole(work() / "victim"), "precious");
  EXPECT_EQ(file(kStreamApp, ".json"), "someone else's");
}

// A listener started again on the folder (after a restart or a reboot) goes on replacing
// the files an earlier one wrote, but not one a user put there or changed meanwhile.
TEST_F(OverlayFiles, ARestartedListenerReplacesTheFilesAnEarlierOneWroteAndNoOthers) {
  {
    Service first = startWriter();
    Announcer announcer(bus().address());
    announcer.announce(kStreamApp, Announcer::Track{"Old title", "Old artist", coverAsSent(cover(2))});
    ASSERT_TRUE(first.next());
    EXPECT_EQ(settledSequence(kStreamApp, 1), 1);
  }
  // A new file under one name, the old one changed in place under another.
  std::filesystem::remove(dir() / (std::string(kStreamApp) + ".json"));
  std::ofstream(dir() / (std::string(kStreamApp) + ".json")) << "mine";
  std::ofstream(dir() / (std::string(kStreamApp) + ".artist.txt")) << "edited";
  Service second = startWriter();
  Announcer announcer(bus().address());
  for (const char* title : {"New title", "Newer title"}) {
    announcer.announce(kStreamApp, Announcer::Track{title, "New artist", std::nullopt});
    ASSERT_TRUE(second.next());
    EXPECT_EQ(settled(kStreamApp, ".title.txt", title), title);
  }
  EXPECT_NE(file(kStreamApp, ".png"), coverAsSent(cover(2))) << "the old cover stays";
  EXPECT_EQ(file(kStreamApp, ".json"), "mine");
  EXPECT_EQ(file(kStreamApp, ".artist.txt"), "edited");
  for (const char* suffix : {".artist.txt", ".json"}) {
    std::string line = errLine(second);
    EXPECT_NE(line.find(std::string(kStreamApp) + suffix + ": a file no listener wrote is there"),
              std::string::npos)
        << line;
  }
  EXPECT_FALSE(second.process().readLine(ChildProcess::Stream::Err, kQuietPeriod)) << "one line a name";
}

TEST_F(OverlayFiles, TheAppAnnouncedLongestAgoGivesWayBeyondTheBound) {
  constexpr int kBound = 64;
  Service service = startWriter();
  Announcer announcer(bus().address());
  auto app = [](int i) { return "com.example.App" + std::to_string(i); };
  for (int i = 0; i <= kBound; ++i) {
    announcer.announce(app(i), Announcer::Track{"T", "A", std::nullopt});
    ASSERT_TRUE(service.next());
  }
  std::string line = errLine(service);
  EXPECT_NE(line.find("the files of " + app(0) + " in"), std::string::npos) << line;
  // The JSON is written last: once it is there, nothing of the app is being written.
  EXPECT_EQ(settledSequence(app(kBound), kBound + 1), kBound + 1);
  EXPECT_EQ(names().size(), 4U * kBound);
  EXPECT_FALSE(std::filesystem::exists(dir() / (app(0) + ".title.txt")));
  EXPECT_EQ(file(app(kBound), ".title.txt"), "T");
}

TEST_F(OverlayFiles, AWriteDirThatCannotBeOneRefusesToStart) {
  // A regular file where the directory should be: the listener has to end with status 1 and a
  // single line that names the option, not run on without files.
  std::ofstream(work() / "plain") << "x";
  Run run = pelquinctlRun({"listen", "--write-dir", (work() / "plain").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("--write-dir"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace e2e
