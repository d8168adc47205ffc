// What fetchPelquin asks the host's image fetcher for: the track's artwork URL parsed,
// 60 by 60, quality 1, a new operation sequence, and a completion.
#include <gtest/gtest.h>

#include "platform/foundation/number.h"
#include "platform/foundation/url.h"
#include "tests/library/support/installed_library.h"

namespace {

// Each test drives the queue manager through fetchPelquin and then collects what reached the
// fetcher with takeRequests. A collected request stays pending until it is completed, so a test
// can inspect its contents while nothing has yet been announced.
class ArtworkRequest : public fakes::InstalledLibrary {};

TEST_F(ArtworkRequest, AsksForTheNextTracksArtworkAt60By60) {
  objc::Id manager =
      queueManager({fakes::makeTrack("X"), fakes::makeTrack("A", "Artist", "https://art.example/a.png"),
                    fakes::makeTrack("B", "Artist", "https://art.example/b.png")},
                   0);
  send(manager, "fetchPelquin");
  // With current at 1 the next track is B instead of A, so the second fetchPelquin has a new track
  // to ask for.
  fakes::queueOf(manager).current = 1;
  send(manager, "fetchPelquin");

  auto requests = fakes::takeRequests(fetcher);
  // This has to be fatal: the loop below runs over requests but indexes urls, which has two
  // entries.
  ASSERT_EQ(requests.size(), 2u);
  const char* urls[] = {"https://art.example/a.png", "https://art.example/b.png"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const NSURL* url = asURL(requests[i].url);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->absoluteString(), urls[i]);
    EXPECT_EQ(requests[i].size, (CGSize{60.0, 60.0}));
    EXPECT_EQ(requests[i].quality, 1);
    ASSERT_NE(requests[i].sequence.get(), nullptr);
    EXPECT_EQ(object_getClass(requests[i].sequence), objc_getClass("GPMOperationSequence"));
    EXPECT_NE(requests[i].completion.get(), nullptr);
  }
  // Both requests are still held here, so two different addresses mean two separate sequences, not
  // one address used again after a release.
  EXPECT_NE(requests[0].sequence.get(), requests[1].sequence.get());
  EXPECT_TRUE(announcements().empty());  // the announcement waits for the completion
}

TEST_F(ArtworkRequest, AnArtworkURLThatDoesNotParseIsPassedOnAsAbsent) {
  struct Case {
    const char* what;
    objc::Id url;
  } cases[] = {
      {"absent", nullptr},
      {"not a string", NSNumber::make(std::int64_t{7})},
      {"malformed", NSString::make("http://[bad")},
  };
  // In all three rows the request is still made, only with a null URL, so the fetcher still
  // receives a completion through which the track can be announced.
  for (const Case& c : cases) {
    objc::Id track = fakes::makeTrack(NSString::make("A"), NSString::make("Artist"), c.url, "A");
    objc::Id manager = queueManager({fakes::makeTrack("X"), track}, 0);
    send(manager, "fetchPelquin");
    auto requests = fakes::takeRequests(fetcher);
    ASSERT_EQ(requests.size(), 1u) << c.what;
    EXPECT_EQ(requests[0].url.get(), nullptr) << c.what;
  }
}

// Without an image fetcher the track is announced at once, without artwork, instead of
// never.
TEST_F(ArtworkRequest, NoImageFetcherAnnouncesAtOnceWithoutArtwork) {
  objc::Id manager = queueManager({fakes::makeTrack("X"), fakes::makeTrack("A", "Artist A")}, 0);
  fakes::delegateOf(delegate).serviceManager = nullptr;
  send(manager, "fetchPelquin");
  auto metadata = metadataSent();
  ASSERT_EQ(metadata.size(), 1u);
  EXPECT_EQ(fakes::keysOf(metadata[0]), (std::vector<std::string>{"subtitle", "title"}));
  EXPECT_EQ(announcements(), std::vector<std::string>{"A"});
  // The immediate path must also record the track as sent. Otherwise this second call would
  // announce A again and the count would be 2.
  send(manager, "fetchPelquin");  // still the last one sent
  EXPECT_EQ(announcements().size(), 1u);
}

}  // namespace
