// The two commands as another process posts them, seen from the host's queue and from
// the service.
#include "tests/e2e/system.h"

namespace e2e {
namespace {

class Commands : public SystemTest {};

// A missing "tracks" or "title" makes at() throw, so a malformed queue fails the test instead of
// giving a short list.
std::vector<std::string> titles(const Json& queue) {
  std::vector<std::string> out;
  for (const auto& t : queue.at("tracks")) out.push_back(t.at("title"));
  return out;
}

TEST_F(Commands, SkipRemovesExactlyTheNextTrackAndSendsNothing) {
  Service service = startService();
  // The second argument puts the current track at index 1, so Track 2 is next and Track 3 stands
  // behind it to show that just one track goes.
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}, 1));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 2");
  post("skip");
  auto queue = host.queueWhen([](const Json& q) { return q.at("tracks").size() == 3; });
  ASSERT_TRUE(queue);
  EXPECT_EQ(titles(*queue), (std::vector<std::string>{"Track 0", "Track 1", "Track 3"}));
  // The removed index 2 lies after the current one, so the current index must not shift.
  EXPECT_EQ(queue->at("current"), 1);
  auto removal = host.event("removeTrackAtIndex");
  ASSERT_TRUE(removal);
  EXPECT_EQ(removal->at("index"), 2);
  // The skip itself announces nothing: the next message is the next change's.
  ASSERT_EQ(host.command("previous"), "ok");
  // Going back moves the current track from 1 to 0, whose next is Track 1. Had the skip announced
  // its new next track, Track 3 would arrive here first.
  expectAnnouncement(service.next(), "Track 1");
  host.quit();
}

// A driver times the skip, which it does not make itself, by the host's await.
TEST_F(Commands, AwaitAnswersWhenTheSkipHasShortenedTheQueue) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}, 1));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 2");
  // These readings are compared with moments the host reports, so both sides must count
  // nanoseconds of the same monotonic clock.
  auto nanosecondsNow = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // The prefix "ok " is three characters, so "ok 1234" gives 1234. An answer with nothing after it
  // gives 0, which fails the comparisons below instead of making stoll throw.
  auto momentIn = [](const std::string& answer) {
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return answer.size() > 3 ? std::stoll(answer.substr(3)) : 0LL;
  };
  const long long before = nanosecondsNow();
  EXPECT_GE(momentIn(host.command("await 4")), before);  // met already

  // Written straight to the process because the answer must stay pending while the skip is posted;
  // 300 ms of silence shows that it does.
  ASSERT_TRUE(host.process().writeLine("await 3"));
  EXPECT_FALSE(host.process().readLine(ChildProcess::Stream::Out, 300ms)) << "answered before the skip";
  // Read before posting, so the moment the host reports must lie between this reading and one
  // taken after its answer.
  const long long posted = nanosecondsNow();
  post("skip");
  auto answer = host.process().readLine(ChildProcess::Stream::Out, kPatience);
  ASSERT_TRUE(answer);
  const long long seen = momentIn(*answer);
  EXPECT_GE(seen, posted);
  EXPECT_LE(seen, nanosecondsNow());
  auto queue = host.command("queue");
  EXPECT_NE(queue.find("\"Track 3\""), std::string::npos);
  EXPECT_EQ(queue.find("\"Track 2\""), std::string::npos);

  // Answers keep their commands' order: an await not met is answered by the next command.
  ASSERT_TRUE(host.process().writeLine("await 9"));
  // One line written here brings two answers: command() gets the await's error, and the "ok" of
  // "next" is left to read from the stream.
  EXPECT_EQ(host.command("next"), "error: await 9: another command came first (the queue has 3 tracks)");
  EXPECT_EQ(host.process().readLine(ChildProcess::Stream::Out, kPatience), "ok");
  ASSERT_TRUE(host.process().writeLine("await 9"));
  // 2 << 20 is 2097152 bytes, twice the limit. Even a line refused for its length ends the pending
  // await, and its own error follows second.
  EXPECT_EQ(host.command(std::string(2 << 20, 'x')).rfind("error: await 9: another command came first", 0),
            0u);
  EXPECT_EQ(host.process().readLine(ChildProcess::Stream::Out, kPatience),
            "error: a line longer than 1048576 bytes");
  host.quit();
}

TEST_F(Commands, SkipWithNothingNextRemovesNothing) {
  Service service = startService();
  // Index 1 is the last of two tracks, so there is nothing for the skip to remove.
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
  // Each announcement is taken before the next refresh is posted, so every refresh is shown to
  // cause one of its own, though the track is the same.
  for (int i = 0; i < 2; ++i) {
    post("refresh");
    expectAnnouncement(service.next(), "Track 1");
  }
  host.quit();
}

}  // namespace
}  // namespace e2e
