// The host app ending: announcements whose artwork is still being fetched go out before
// it exits, for a bounded time; and a host told to leave its input alone runs on without
// it until it is told to quit another way.
#include <systemd/sd-bus.h>

#include "tests/e2e/system.h"

namespace e2e {
namespace {

class HostQuit : public SystemTest {
protected:
  // The host with `input` piped to its standard input, closed after it, as a shell's
  // `printf ... | PlayMusic` gives it.
  ChildProcess pipedHost(const std::filesystem::path& queue, const std::string& input) {
    return ChildProcess({"/bin/sh", "-c", "printf \"$0\" | exec \"$1\" --queue \"$2\"", input,
                         hostBinary().string(), queue.string()},
                        environment());
  }
};

TEST_F(HostQuit, AnAnnouncementInFlightStillGoesOut) {
  // The cover of every track takes long enough to be fetched when the input ends.
  auto queue = writeQueue({track(0, 300), track(1, 300), track(2, 300)});
  for (const char* input : {"next\\n", "next\\nquit\\n"}) {
    SCOPED_TRACE(input);
    Service service = startService();
    ChildProcess host = pipedHost(queue, input);
    EXPECT_EQ(host.wait(kPatience), 0);
    auto registration = service.next();
    ASSERT_TRUE(registration);
    EXPECT_TRUE(registration->isRegistration());
    // The first fetch, for track 1, was overtaken by the next command.
    expectAnnouncement(service.next(), "Track 2");
    EXPECT_TRUE(service.quietFor());
  }
}

TEST_F(HostQuit, AFetchSlowerThanTheGraceIsGivenUpAndSaidSo) {
  Service service = startService();
  ChildProcess host = pipedHost(writeQueue({track(0), track(1, 60000)}), "");
  EXPECT_EQ(host.wait(kPatience), 0);
  std::string said;
  while (auto line = host.readLine(ChildProcess::Stream::Err, 1000ms)) said += *line + "\n";
  EXPECT_NE(said.find("PlayMusic: quitting with 1 artwork fetch unfinished after 2000 ms"), std::string::npos)
      << said;
  ASSERT_TRUE(service.next()->isRegistration());
  EXPECT_TRUE(service.quietFor());
}

TEST_F(HostQuit, WithoutInputItRunsUntilMprisQuit) {
  Service service = startService();
  Host host = startHost(writeQueue({track(0), track(1)}), {"--no-input"});
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  // Neither a command nor the end of input reaches it.
  ASSERT_TRUE(host.process().writeLine("next"));
  host.process().closeInput();
  EXPECT_EQ(host.process().readLine(ChildProcess::Stream::Out, kQuietPeriod), std::nullopt);
  EXPECT_EQ(host.process().wait(kQuietPeriod), std::nullopt);

  sd_bus* bus = nullptr;
  ASSERT_GE(sd_bus_open_user(&bus), 0);
  sd_bus_error error{};
  int r = sd_bus_call_method(bus, "org.mpris.MediaPlayer2.PlayMusic", "/org/mpris/MediaPlayer2",
                             "org.mpris.MediaPlayer2", "Quit", &error, nullptr, "");
  EXPECT_GE(r, 0) << (error.message ? error.message : "");
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  EXPECT_EQ(host.process().wait(kPatience), 0);
}

}  // namespace
}  // namespace e2e
