// fetchPelquin and manuallyUpdate as a state machine over lastSentTrack: which queue
// changes announce a track, which report no next track, and which stay quiet. The
// fetcher answers every request at once, so each announcement is visible right away.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "tests/library/support/installed_library.h"

namespace {

using Strings = std::vector<std::string>;

struct Step {
  const char* method;  // "fetchPelquin" or "manuallyUpdate"
  std::int64_t current;
  std::optional<bool> hasNext = std::nullopt;  // what the host claims; else the truth
};

struct Scenario {
  const char* what;
  Strings queue;  // titles; equal titles make distinct but isEqual: tracks
  std::vector<Step> steps;
  Strings announced;
};

constexpr std::int64_t kMaxIndex = std::numeric_limits<std::int64_t>::max();

const Scenario kScenarios[] = {
    {"the current track is the last one: every call reports it",
     {"A", "B"},
     {{"fetchPelquin", 1}, {"fetchPelquin", 1}},
     {"none", "none"}},
    {"the same next track twice: one announcement",
     {"A", "B"},
     {{"fetchPelquin", 0}, {"fetchPelquin", 0}},
     {"B"}},
    {"A, then B, then A: three announcements",
     {"X", "A", "B", "A"},
     {{"fetchPelquin", 0}, {"fetchPelquin", 1}, {"fetchPelquin", 2}},
     {"A", "B", "A"}},
    {"another track object equal to the last one: no announcement",
     {"X", "A", "A"},
     {{"fetchPelquin", 0}, {"fetchPelquin", 1}},
     {"A"}},
    {"A, then no next track, then A again: A is announced again",
     {"X", "A"},
     {{"fetchPelquin", 0}, {"fetchPelquin", 1}, {"fetchPelquin", 0}},
     {"A", "none", "A"}},
    {"manual update with the next track unchanged: announced again",
     {"X", "A"},
     {{"fetchPelquin", 0}, {"manuallyUpdate", 0}, {"fetchPelquin", 0}},
     {"A", "A"}},
    {"manual update with no next track: reports it", {"X"}, {{"manuallyUpdate", 0}}, {"none"}},
    {"an empty queue", {}, {{"fetchPelquin", 0}}, {"none"}},
    {"hasNext says yes past the end of tracks: as if no next track",
     {"X", "A"},
     {{"fetchPelquin", 0}, {"fetchPelquin", 1, true}, {"fetchPelquin", 0}},
     {"A", "none", "A"}},
    {"current index -1, before the queue starts: the first track is next",
     {"A", "B"},
     {{"fetchPelquin", -1}, {"fetchPelquin", 0}},
     {"A", "B"}},
    {"hasNext says yes with an index below -1: as if no next track",
     {"A", "B"},
     {{"fetchPelquin", -2, true}, {"fetchPelquin", std::numeric_limits<std::int64_t>::min(), true}},
     {"none", "none"}},
    {"hasNext says yes with the largest index: no overflow, as if no next track",
     {"A", "B"},
     {{"fetchPelquin", kMaxIndex, true}},
     {"none"}},
    {"hasNext says no while tracks holds a next one: no next track",
     {"A", "B"},
     {{"fetchPelquin", 0, false}},
     {"none"}},
};

class NextTrack : public fakes::InstalledLibrary {};

TEST_F(NextTrack, AnnouncementsFollowTheQueue) {
  fakes::fetcherOf(fetcher).answerAtOnce = true;
  fakes::fetcherOf(fetcher).answerAtOnceWith = fakes::makeImage(0x80);
  for (const Scenario& c : kScenarios) {
    std::vector<objc::Id> tracks;
    for (const std::string& title : c.queue) tracks.push_back(fakes::makeTrack(title));
    objc::Id manager = queueManager(tracks, 0);
    fakes::clearSentMessages();
    for (const Step& step : c.steps) {
      fakes::queueOf(manager).current = step.current;
      fakes::queueOf(manager).hasNext = step.hasNext;
      send(manager, step.method);
    }
    EXPECT_EQ(announcements(), c.announced) << c.what;
    EXPECT_TRUE(fakes::queueOf(manager).removed.empty()) << c.what;
  }
}

TEST_F(NextTrack, AsksTheHostInItsOrderAndNothingMoreWithoutANextTrack) {
  objc::Id manager = queueManager({fakes::makeTrack("A"), fakes::makeTrack("B")}, 0);
  send(manager, "fetchPelquin");
  EXPECT_EQ(fakes::queueOf(manager).calls, (Strings{"hasNext", "tracks", "currentTrackIndex"}));

  fakes::queueOf(manager).calls.clear();
  fakes::queueOf(manager).current = 1;
  send(manager, "fetchPelquin");
  EXPECT_EQ(fakes::queueOf(manager).calls, Strings{"hasNext"});
}

// The next track is asked whether it is the last one sent, not the other way round: the
// host's isEqual: is the next track's, and nothing was sent yet is a nil argument.
TEST_F(NextTrack, TheNextTrackIsAskedWhetherItEqualsTheLastSent) {
  fakes::fetcherOf(fetcher).answerAtOnce = true;
  objc::Id a = fakes::makeTrack("A"), b = fakes::makeTrack("B");
  objc::Id manager = queueManager({fakes::makeTrack("X"), a, b}, 0);
  struct Change {
    const char* what;
    std::int64_t current;
    Strings askedOfA, askedOfB;  // every isEqual: argument so far
  } changes[] = {
      {"nothing sent yet, A next", 0, {"nil"}, {}},
      {"A sent, B next", 1, {"nil"}, {"A"}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    fakes::queueOf(manager).current = change.current;
    send(manager, "fetchPelquin");
    EXPECT_EQ(fakes::isEqualArgumentsOf(a), change.askedOfA);
    EXPECT_EQ(fakes::isEqualArgumentsOf(b), change.askedOfB);
  }
  EXPECT_EQ(announcements(), (Strings{"A", "B"}));
}

TEST_F(NextTrack, LastSentTrackIsStoredBeforeTheArtworkArrives) {
  objc::Id a = fakes::makeTrack("A");
  objc::Id manager = queueManager({fakes::makeTrack("X"), a}, 0);
  EXPECT_EQ(lastSentTrack(manager).get(), nullptr);
  send(manager, "fetchPelquin");
  EXPECT_EQ(lastSentTrack(manager).get(), a.get());
  send(manager, "fetchPelquin");  // a queue change during the fetch: already sent
  EXPECT_EQ(fakes::takeRequests(fetcher).size(), 1u);
  EXPECT_TRUE(announcements().empty());
}

}  // namespace
