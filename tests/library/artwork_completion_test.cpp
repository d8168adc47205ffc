// The artwork completion: what it sends, that a superseded one sends nothing, and that
// it keeps its track and queue manager alive until the fetcher lets go of it, on
// whichever thread it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/data.h"
#include "platform/uikit/image.h"
#include "service/vocabulary.h"
#include "tests/library/support/installed_library.h"

namespace {

using Strings = std::vector<std::string>;

class ArtworkCompletion : public fakes::InstalledLibrary {
protected:
  // A queue X, A, B whose manager has asked for A's artwork, then B's.
  objc::Id requestAThenB(std::vector<fakes::FetchRequest>& requests) {
    objc::Id manager = queueManager({fakes::makeTrack("X"), fakes::makeTrack("A"), fakes::makeTrack("B")}, 0);
    send(manager, "fetchPelquin");
    fakes::queueOf(manager).current = 1;
    send(manager, "fetchPelquin");
    requests = fakes::takeRequests(fetcher);
    EXPECT_EQ(requests.size(), 2u);
    return manager;
  }
};

TEST_F(ArtworkCompletion, SendsTitleSubtitleAndThePNGOfTheImage) {
  objc::Id manager = queueManager({fakes::makeTrack("X"), fakes::makeTrack("A", "Artist A")}, 0);
  send(manager, "fetchPelquin");
  auto requests = fakes::takeRequests(fetcher);
  ASSERT_EQ(requests.size(), 1u);
  objc::Id image = fakes::makeImage(0x99);
  fakes::complete(requests[0], image);

  auto metadata = metadataSent();
  ASSERT_EQ(metadata.size(), 1u);
  EXPECT_EQ(fakes::keysOf(metadata[0]), (Strings{"artwork", "subtitle", "title"}));
  EXPECT_EQ(asString(metadata[0]->objectForKey(kTitle))->str(), "A");
  EXPECT_EQ(asString(metadata[0]->objectForKey(kSubtitle))->str(), "Artist A");
  const NSData* png = asData(metadata[0]->objectForKey(kArtwork));
  ASSERT_NE(png, nullptr);
  objc::Ref<UIImage> decoded = UIImage::fromPNG(png->bytes());
  ASSERT_NE(decoded.get(), nullptr);
  EXPECT_EQ(decoded->pixelWidth(), 2);
  EXPECT_TRUE(std::ranges::equal(decoded->rgba(), asImage(image)->rgba()));
}

TEST_F(ArtworkCompletion, NoImageStillSendsTitleAndSubtitle) {
  objc::Id manager = queueManager({fakes::makeTrack("X"), fakes::makeTrack("A")}, 0);
  send(manager, "fetchPelquin");
  auto requests = fakes::takeRequests(fetcher);
  ASSERT_EQ(requests.size(), 1u);
  fakes::complete(requests[0], nullptr);
  auto metadata = metadataSent();
  ASSERT_EQ(metadata.size(), 1u);
  EXPECT_EQ(fakes::keysOf(metadata[0]), (Strings{"subtitle", "title"}));
}

// Only the completion of the track that is still lastSentTrack announces it.
TEST_F(ArtworkCompletion, ASupersededCompletionSendsNothing) {
  struct Case {
    const char* what;
    std::vector<std::size_t> order;  // of the requests for A (0) and B (1)
  } cases[] = {{"A finishes late", {1, 0}}, {"A finishes first", {0, 1}}};
  for (const Case& c : cases) {
    std::vector<fakes::FetchRequest> requests;
    objc::Id manager = requestAThenB(requests);
    fakes::clearSentMessages();
    for (std::size_t i : c.order) fakes::complete(requests[i], nullptr);
    EXPECT_EQ(announcements(), Strings{"B"}) << c.what;
  }
}

// The check is identity: a track equal to lastSentTrack (the host's other entry for the
// same song) is not it.
TEST_F(ArtworkCompletion, ACompletionOfAnEqualButOtherTrackSendsNothing) {
  objc::Id first = fakes::makeTrack("A");
  objc::Id again = fakes::makeTrack(NSString::make("A again"), NSString::make("Artist"),
                                    NSString::make("https://art.example/cover.png"), "A");
  ASSERT_TRUE(objc::send<bool>(first, sel_registerName("isEqual:"), again.get()));
  objc::Id manager = queueManager({fakes::makeTrack("X"), first, again}, 0);
  send(manager, "fetchPelquin");
  fakes::queueOf(manager).current = 1;
  send(manager, "manuallyUpdate");  // forgets A, so its equal is announced afresh
  auto requests = fakes::takeRequests(fetcher);
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_EQ(lastSentTrack(manager).get(), again.get());
  fakes::complete(requests[0], nullptr);
  EXPECT_TRUE(announcements().empty()) << "the completion for the first entry announced";
  fakes::complete(requests[1], nullptr);
  EXPECT_EQ(announcements(), Strings{"A again"});
}

TEST_F(ArtworkCompletion, ACompletionAfterTheQueueRanOutSendsNothing) {
  objc::Id manager = queueManager({fakes::makeTrack("X"), fakes::makeTrack("A")}, 0);
  send(manager, "fetchPelquin");
  fakes::queueOf(manager).current = 1;
  send(manager, "fetchPelquin");  // reports no next track
  auto requests = fakes::takeRequests(fetcher);
  ASSERT_EQ(requests.size(), 1u);
  fakes::complete(requests[0], nullptr);
  EXPECT_EQ(announcements(), Strings{"none"});
}

TEST_F(ArtworkCompletion, KeepsTrackAndQueueManagerAliveUntilReleasedOnAnotherThread) {
  fakes::FetchRequest request;
  fakes::LifeWatch managerLife, trackLife;
  {
    objc::Id track = fakes::makeTrack("A");
    objc::Id manager = queueManager({fakes::makeTrack("X"), track}, 0);
    managerLife = fakes::lifeOf(manager);
    trackLife = fakes::lifeOf(track);
    send(manager, "fetchPelquin");
    auto requests = fakes::takeRequests(fetcher);
    ASSERT_EQ(requests.size(), 1u);
    request = std::move(requests[0]);
    fakes::setAppDelegate(nullptr);
    delegate = nullptr;
  }
  EXPECT_FALSE(managerLife.expired());
  EXPECT_FALSE(trackLife.expired());

  std::thread fetcherThread([&request] { fakes::complete(std::move(request), fakes::makeImage(0x10)); });
  fetcherThread.join();

  EXPECT_EQ(announcements(), Strings{"A"});
  EXPECT_TRUE(managerLife.expired());
  EXPECT_TRUE(trackLife.expired());
}

// Once lastSentTrack has moved on and the host has let go of the track, the pending
// completion alone holds it: a track it did not hold could be freed, and a new one at
// its address would pass for lastSentTrack.
TEST_F(ArtworkCompletion, HoldsItsTrackWhenNothingElseDoes) {
  fakes::LifeWatch aLife;
  objc::Id manager;
  {
    objc::Id a = fakes::makeTrack("A");
    aLife = fakes::lifeOf(a);
    manager = queueManager({fakes::makeTrack("X"), a}, 0);
    send(manager, "fetchPelquin");
  }
  fakes::queueOf(manager).tracks = {fakes::makeTrack("X"), fakes::makeTrack("B")};
  send(manager, "fetchPelquin");
  auto requests = fakes::takeRequests(fetcher);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(aLife.expired()) << "A went while its completion was pending";

  fakes::complete(std::move(requests[0]), nullptr);
  EXPECT_TRUE(aLife.expired());
  EXPECT_TRUE(announcements().empty());
  fakes::complete(std::move(requests[1]), nullptr);
  EXPECT_EQ(announcements(), Strings{"B"});
}

// A completion that runs while the message that nothing is next goes out (the fetcher's
// thread, at that moment) finds its track forgotten already: it must not announce after
// that message.
TEST_F(ArtworkCompletion, ACompletionDuringTheNoNextMessageSendsNothing) {
  objc::Id manager = queueManager({fakes::makeTrack("X"), fakes::makeTrack("A")}, 0);
  send(manager, "fetchPelquin");
  int completed = 0;
  fakes::onSend([this, &completed](const fakes::SentMessage& message) {
    if (message.payload->objectForKey(kMetadata)) return;
    for (fakes::FetchRequest& request : fakes::takeRequests(fetcher)) {
      fakes::complete(std::move(request), nullptr);
      ++completed;
    }
  });
  fakes::queueOf(manager).current = 1;
  send(manager, "fetchPelquin");
  fakes::onSend({});
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(announcements(), Strings{"none"});
}

// The fetcher's thread completes fetches, each reading lastSentTrack, while the host's
// thread replaces it with tracks that nothing else holds: every read must hold a live
// track (run under the tsan and asan presets).
TEST_F(ArtworkCompletion, CompletionsRacingFetchPelquinOnTwoThreads) {
  constexpr int kRounds = 2000;
  objc::Id manager = queueManager({}, 0);
  std::atomic<bool> done{false};
  std::thread fetcherThread([&] {
    for (;;) {
      bool last = done.load(std::memory_order_acquire);
      for (fakes::FetchRequest& request : fakes::takeRequests(fetcher))
        fakes::complete(std::move(request), nullptr);
      if (last) return;
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    fakes::queueOf(manager).tracks = {fakes::makeTrack("X"), fakes::makeTrack("T" + std::to_string(round))};
    send(manager, "fetchPelquin");
    fakes::queueOf(manager).tracks.clear();  // lastSentTrack and the pending completion hold it now
  }
  done.store(true, std::memory_order_release);
  fetcherThread.join();
  Strings announced = announcements();
  ASSERT_FALSE(announced.empty());
  EXPECT_EQ(announced.back(), "T" + std::to_string(kRounds - 1))
      << "the last track's completion is never superseded";
  EXPECT_LE(announced.size(), static_cast<std::size_t>(kRounds));
}

}  // namespace
