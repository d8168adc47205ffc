// The two commands as another process posts them, seen from the host's queue and from
// the service.
#include "tests/e2e/system.h"

namespace e2e {
namespace {

class Commands : public SystemTest {};

std::vector<std::string> titles(const Json& queue) {
  std::vector<std::string> out;
  for (const auto& t : queue.at("tracks")) out.push_back(t.at("title"));
  return out;
}

TEST_F(Commands, SkipRemovesExactlyTheNextTrackAndSendsNothing) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}, 1));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 2");
  post("skip");
  auto queue = host.queueWhen([](const Json& q) { return q.at("tracks").size() == 3; });
  ASSERT_TRUE(queue);
  EXPECT_EQ(titles(*queue), (std::vector<std::string>{"Track 0", "Track 1", "Track 3"}));
  EXPECT_EQ(queue->at("current"), 1);
  auto removal = host.event("removeTrackAtIndex");
  ASSERT_TRUE(removal);
  EXPECT_EQ(removal->at("index"), 2);
  // The skip itself announces nothing: the next message is the next change's.
  ASSERT_EQ(host.command("previous"), "ok");
  expectAnnouncement(service.next(), "Track 1");
  host.quit();
}

TEST_F(Commands, SkipWithNothingNextRemovesNothing) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1)}, 1));
  ASSERT_TRUE(service.next()->isRegistration());
  EXPECT_TRUE(service.next()->announcesNothing());
  post("skip");
  post("refresh");  // a barrier: once it is obeyed, the skip was too
  EXPECT_TRUE(service.next()->announcesNothing());
  auto answer = host.command("queue");
  EXPECT_EQ(answer, R"(ok {"current": 1, "tracks": [{"title": "Track 0", "albumArtist": "Artist 0"}, )"
                    R"({"title": "Track 1", "albumArtist": "Artist 1"}]})");
  host.quit();
}

TEST_F(Commands, RefreshAnnouncesAnUnchangedTrackAgain) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1), track(2)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  for (int i = 0; i < 2; ++i) {
    post("refresh");
    expectAnnouncement(service.next(), "Track 1");
  }
  host.quit();
}

}  // namespace
}  // namespace e2e
