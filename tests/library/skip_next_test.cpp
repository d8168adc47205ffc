// skipNext removes exactly the entry after the current one, only when there is one, and
// sends nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "tests/library/support/installed_library.h"

namespace {

using Strings = std::vector<std::string>;
using Indices = std::vector<std::int64_t>;

// Each case starts from a newly built queue manager, because skipNext changes the queue.
class SkipNext : public fakes::InstalledLibrary {};

TEST_F(SkipNext, RemovesTheEntryAfterTheCurrentOneWhenItExists) {
  const Strings asked = {"hasNext", "tracks", "currentTrackIndex"};
  struct Case {
    const char* what;
    std::int64_t current;
    std::optional<bool> hasNext;
    Indices removed;
    Strings calls;
  } cases[] = {
      {"a next track",
       0,
       std::nullopt,
       {1},
       {"hasNext", "tracks", "currentTrackIndex", "removeTrackAtIndex:"}},
      {"a next track that is the last",
       1,
       std::nullopt,
       {2},
       {"hasNext", "tracks", "currentTrackIndex", "removeTrackAtIndex:"}},
      {"no next track: only hasNext is asked", 2, std::nullopt, {}, {"hasNext"}},
      {"hasNext says yes past the end", 2, true, {}, asked},
      {"current index -1, before the queue starts: the first track",
       -1,
       std::nullopt,
       {0},
       {"hasNext", "tracks", "currentTrackIndex", "removeTrackAtIndex:"}},
      {"hasNext says yes with an index below -1", -2, true, {}, asked},
      {"hasNext says yes with the smallest index", std::numeric_limits<std::int64_t>::min(), true, {}, asked},
      {"hasNext says yes with the largest index", std::numeric_limits<std::int64_t>::max(), true, {}, asked},
  };
  for (const Case& c : cases) {
    objc::Id a = fakes::makeTrack("A");
    objc::Id manager = queueManager({a, fakes::makeTrack("B"), fakes::makeTrack("C")}, c.current);
    objc::send(manager, sel_registerName("setLastSentTrack:"), a.get());
    fakes::queueOf(manager).hasNext = c.hasNext;
    fakes::clearSentMessages();

    send(manager, "skipNext");
    EXPECT_EQ(fakes::queueOf(manager).removed, c.removed) << c.what;
    // The library has let the queue's array go before it asks for the removal.
    EXPECT_EQ(fakes::queueOf(manager).tracksHeldAtRemoval, std::vector<bool>(c.removed.size(), false))
        << c.what;
    EXPECT_EQ(fakes::queueOf(manager).calls, c.calls) << c.what;
    EXPECT_TRUE(fakes::sentMessages().empty()) << c.what;
    EXPECT_TRUE(fakes::takeRequests(fetcher).empty()) << c.what;
    EXPECT_EQ(lastSentTrack(manager).get(), a.get()) << c.what;
  }
}

}  // namespace
