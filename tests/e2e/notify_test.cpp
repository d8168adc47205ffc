// pelquinctl listen --notify against dunst: on the test's bus, drawing under Xvfb, read
// back from its -print output, dunstctl and its window, and driven through its own
// context menu.
#include <signal.h>

#include <fstream>

#include "tests/e2e/notification_desktop.h"

namespace e2e {
namespace {

using namespace std::string_literals;

// No padding, frame or icon scaling: the window is as tall as the artwork when the
// artwork is taller than the text, as three lines of this font are not. The context
// menu is a script that picks the Skip action.
std::string dunstConfig(const std::filesystem::path& menu) {
  return R"([global]
    font = DejaVu Sans 7
    width = 300
    origin = top-left
    offset = 0x0
    padding = 0
    horizontal_padding = 0
    text_icon_padding = 0
    frame_width = 0
    separator_height = 0
    gap_size = 0
    min_icon_size = 0
    max_icon_size = 0
    icon_position = left
    markup = full
    format = "%s\n%b"
    idle_threshold = 0
    notification_limit = 0
    history_length = 20
    dmenu = )" +
         menu.string() + R"(
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
)";
}

class Notifications : public NotificationTest {
protected:
  void SetUp() override {
    NotificationTest::SetUp();
    if (IsSkipped()) return;
    if (auto missing = missingTool({"dunst", "dunstctl", "Xvfb", "xwd", "busctl"}))
      GTEST_FAIL() << *missing << " is not installed (./dev installs it)";
  }

  void startDunst() {
    auto menu = work() / "menu";
    std::ofstream(menu) << "#!/bin/sh\n"
                        << "tee " << (work() / "menu.in").string() << " | grep -m1 Skip\n";
    std::filesystem::permissions(menu, std::filesystem::perms::owner_all);
    NotificationTest::startDunst(dunstConfig(menu));
  }
};

TEST_F(Notifications, EachAppHasOneNotificationOfWhatPlaysNext) {
  startDunst();
  if (HasFatalFailure()) return;
  Service service = startService({"--notify", "--artwork-dir", (work() / "art").string()});
  Host host = startHost(writeQueue({track(0), track(1), track(2)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  auto first = dunstReceived();
  EXPECT_EQ(first["appname"], "pelquinctl");
  EXPECT_EQ(first["summary"], "Up next");
  EXPECT_EQ(first["body"], "Track 1\nArtist 1");
  EXPECT_EQ(first["raw_icon set"], "true");
  EXPECT_EQ(first["category"], "x-gnome.music");
  EXPECT_EQ(first["urgency"], "LOW");
  EXPECT_EQ(first["transient"], "1");
  EXPECT_EQ(first["stack_tag"], PELQUIN_SERVICE_ID "/upNext/com.google.PlayMusic");
  EXPECT_EQ(first["actions"], "\"default\": \"Refresh\"\n\"skip\": \"Skip\"\n");
  EXPECT_EQ(first["icon"], "file://" + (work() / "art" / "002-Track-1.png").string());

  post(announcement("Rock & Roll", "Someone <Else>", 3));
  expectAnnouncement(service.next(), "Rock & Roll");
  auto other = dunstReceived();
  EXPECT_EQ(other["actions"], "\"default\": \"Refresh\"\n\"skip\": \"Skip\"\n")
      << "any app id has the two commands";
  ASSERT_EQ(host.command("next"), "ok");
  expectAnnouncement(service.next(), "Track 2");
  dunstReceived();
  ASSERT_EQ(host.command("next"), "ok");
  EXPECT_TRUE(service.next()->announcesNothing());
  auto last = dunstReceived();
  EXPECT_EQ(last["body"], "Nothing is next");
  EXPECT_EQ(last["raw_icon set"], "false");
  EXPECT_EQ(last["actions"], "\"default\": \"Refresh\"\n") << "a Skip with nothing to skip";

  // The replaced notifications are gone: one for each app, its latest.
  Json shown = closeAllAndListHistory();
  EXPECT_EQ(shown.size(), 2u) << shown.dump();
  // The body is markup for dunst: the text arrives escaped and is shown as it was.
  for (const std::string body : {"Nothing is next", "Rock &amp; Roll\nSomeone &lt;Else&gt;"})
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const Json& e) { return e["body"] == body; }))
        << body << " in " << shown.dump();
  host.quit();
}

TEST_F(Notifications, TheArtworkIsShownAtItsSize) {
  startDunst();
  if (HasFatalFailure()) return;
  Service service = startService({"--notify"});
  Host host = startHost(writeQueue({track(0), track(1)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  dunstReceived();
  std::pair<int, int> size;
  EXPECT_TRUE(eventually([&] {
    return (size = windowSize({"-name", "Dunst"})).second == 60;
  })) << "height "
      << size.second;
  // Replaced by one without artwork: only the text is left, shorter than the artwork was.
  ASSERT_EQ(host.command("next"), "ok");
  EXPECT_TRUE(service.next()->announcesNothing());
  dunstReceived();
  EXPECT_TRUE(eventually([&] {
    size = windowSize({"-name", "Dunst"});
    return size.second > 0 && size.second < 60;
  })) << "height "
      << size.second;
  host.quit();
}

// Whatever a title holds, it becomes a notification whose every character shows.
TEST_F(Notifications, EveryTitleBecomesANotificationWithWhatCannotBeShownReplaced) {
  struct Case {
    const char* what;
    std::string title, body;
  } cases[] = {
      {"NUL", "Paper\0Lanterns"s, "Paper\u2400Lanterns"},
      {"bytes that are not UTF-8",
       "a\xff"
       "b\xed\xa0\x80",
       "a\ufffdb\ufffd\ufffd\ufffd"},
      {"a noncharacter", "x\xef\xbf\xbey", "x\ufffdy"},
      {"controls", "line\nbreak\x1b[2J\x7f", "line\u240abreak\u241b[2J\u2421"},
      {"markup", "<a href=\"https://example.com\">link</a> &amp;",
       "&lt;a href=\"https://example.com\"&gt;link&lt;/a&gt; &amp;amp;"},
      {"emoji", "\U0001f3b8 Riff", "\U0001f3b8 Riff"},
  };
  startDunst();
  if (HasFatalFailure()) return;
  Service service = startService({"--notify"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Not read back from the service: its JSON of such bytes is no JSON for the reader.
    post(announcement(c.title, "Artist\0Two"s, 1));
    auto shown = dunstReceived();
    EXPECT_EQ(shown["body"], c.body + "\nArtist\u2400Two");
    EXPECT_EQ(shown["raw_icon set"], "true");
  }
  EXPECT_FALSE(service.process().readLine(ChildProcess::Stream::Err, kQuietPeriod))
      << "a failure was reported";
}

// Announcements faster than the server answers: each replaces the one before, none
// goes out before the id it replaces is known.
TEST_F(Notifications, AQuickSuccessionStillLeavesOneNotification) {
  startDunst();
  if (HasFatalFailure()) return;
  Service service = startService({"--notify"});
  Host host = startHost(writeQueue({track(0), track(1)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  dunstReceived();  // the server has answered: what follows is sent at once
  std::vector<objc::Ref<NSDictionary>> burst;
  for (int i = 1; i <= 4; ++i) burst.push_back(announcement("Song " + std::to_string(i), "Band", i));
  for (const auto& payload : burst) post(payload);
  for (int i = 1; i <= 4; ++i) expectAnnouncement(service.next(), "Song " + std::to_string(i));
  std::map<std::string, std::string> shown;
  do shown = dunstReceived();
  while (!HasFailure() && shown["body"] != "Song 4\nBand");
  Json history = closeAllAndListHistory();
  ASSERT_EQ(history.size(), 2u) << history.dump();
  EXPECT_TRUE(history[0]["body"] == "Song 4\nBand" || history[1]["body"] == "Song 4\nBand") << history.dump();
  host.quit();
}

// dunst's context menu (its dmenu command, here a script) picks Skip: the host loses
// its next track, and the notification shows the one after it.
TEST_F(Notifications, SkipFromTheNotificationShowsTheTrackAfter) {
  startDunst();
  if (HasFatalFailure()) return;
  Service service = startService({"--notify", "--notify-timeout", "0"});
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  auto first = dunstReceived();
  ASSERT_EQ(tool({"dunstctl", "context"}).status, 0);
  auto removed = host.event("removeTrackAtIndex");
  ASSERT_TRUE(removed) << "the host was not told to skip";
  expectAnnouncement(service.next(), "Track 2");
  auto replaced = dunstReceived();
  EXPECT_EQ(replaced["body"], "Track 2\nArtist 2");
  EXPECT_EQ(replaced["id"], first["id"]) << "a new notification, not the old one replaced";
  EXPECT_EQ(replaced["timeout"], "0");
  auto queue = host.command("queue");
  EXPECT_EQ(queue.find("Track 1"), std::string::npos) << queue;
  host.quit();
}

// The stack tag names the app, so a listener started again replaces what the last one
// left on screen rather than adding to it.
TEST_F(Notifications, AListenerStartedAgainReplacesItsOwnNotification) {
  startDunst();
  if (HasFatalFailure()) return;
  for (const std::string title : {"First listener's", "Second listener's"}) {
    Service service = startService({"--notify"});
    post(announcement(title, "Band", 1));
    ASSERT_TRUE(service.next());
    EXPECT_EQ(dunstReceived()["body"], title + "\nBand");
  }
  EXPECT_TRUE(eventually([&] {
    return tool({"dunstctl", "count", "displayed"}).out == "1\n";
  })) << tool({"dunstctl", "count", "displayed"}).out;
}

TEST_F(Notifications, AServerThatGoesAwayIsReportedOnceAndListeningGoesOn) {
  startDunst();
  if (HasFatalFailure()) return;
  Service service = startService({"--notify"});
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  dunstReceived();
  stopServer();
  for (int i = 2; i <= 3; ++i) {
    ASSERT_EQ(host.command("next"), "ok");
    expectAnnouncement(service.next(), "Track " + std::to_string(i));
  }
  auto report = service.process().readLine(ChildProcess::Stream::Err, kPatience);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->rfind("pelquinctl: listen: notifications: no notification server is running", 0), 0u)
      << *report;
  EXPECT_FALSE(service.process().readLine(ChildProcess::Stream::Err, kQuietPeriod))
      << "the same cause reported twice within a minute";
  host.quit();
}

TEST_F(Notifications, AMissingServerIsReportedOnceAndListeningGoesOn) {
  Service service = startService({"--notify"});
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  auto report = service.process().readLine(ChildProcess::Stream::Err, kPatience);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->rfind("pelquinctl: listen: notifications: no notification server is running", 0), 0u)
      << *report;
  EXPECT_NE(report->find("listening goes on"), std::string::npos) << *report;
  for (int i = 2; i <= 3; ++i) {
    ASSERT_EQ(host.command("next"), "ok");
    expectAnnouncement(service.next(), "Track " + std::to_string(i));
  }
  EXPECT_FALSE(service.process().readLine(ChildProcess::Stream::Err, kQuietPeriod))
      << "the same cause reported twice within a minute";
  host.quit();
}

TEST_F(Notifications, ANotifyTimeoutIsAWholeNumberOfMillisecondsWithNotify) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--notify-timeout", "5"}, "pelquinctl: listen: --notify-timeout needs --notify\n"},
      {{"--notify", "--notify-timeout", "-1"},
       "pelquinctl: listen: --notify-timeout needs a whole number of milliseconds (0: never expire), not "
       "\"-1\"\n"},
      {{"--notify", "--notify-timeout", "5s"},
       "pelquinctl: listen: --notify-timeout needs a whole number of milliseconds (0: never expire), not "
       "\"5s\"\n"},
      {{"--notify", "--notify-timeout", "99999999999"},
       "pelquinctl: listen: --notify-timeout needs a whole number of milliseconds (0: never expire), not "
       "\"99999999999\"\n"},
      {{"--notify", "--notify-timeout"}, "pelquinctl: listen: --notify-timeout needs a value\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"listen"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = pelquinctlRun(args);
    EXPECT_EQ(run.status, 2) << c.error;
    EXPECT_EQ(run.err, c.error);
  }
}

// A bus that starts dunst itself when asked for the name, where dunst finds no display
// and dies of it: the listener says the server could not start, and why.
TEST_F(Notifications, AServerTheBusCannotStartIsSaidSo) {
  auto services = work() / "services";
  std::filesystem::create_directories(services);
  std::ofstream(services / "dunst.service")
      << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" << *pelquin::test::findProgram("dunst")
      << "\n";
  auto socket = work() / "activating-bus";
  std::ofstream(work() / "activating.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << socket.string() << "</listen><auth>EXTERNAL</auth><servicedir>" << services.string()
      << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
         "</policy></busconfig>\n";
  std::vector<std::string> env;
  for (const auto& entry : environment())
    if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0)
      env.push_back(entry);
  ChildProcess daemon({*pelquin::test::findProgram("dbus-daemon"), "--nofork", "--print-address=1",
                       "--config-file=" + (work() / "activating.conf").string()},
                      env);
  auto address = daemon.readLine(ChildProcess::Stream::Out, kPatience);
  ASSERT_TRUE(address) << daemon.pending(ChildProcess::Stream::Err);
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + *address);
  ChildProcess listener({pelquinctl().string(), "listen", "--notify"}, env);
  EXPECT_EQ(listener.readLine(ChildProcess::Stream::Err, kPatience), "listening on " PELQUIN_SERVICE_ID);
  auto report = listener.readLine(ChildProcess::Stream::Err, kPatience);
  ASSERT_TRUE(report);
  EXPECT_EQ(*report,
            "pelquinctl: listen: notifications: the notification server could not start: the bus started it "
            "and it was killed by signal 5 (Trace/breakpoint trap) (listening goes on)");
  listener.signal(SIGTERM);
  EXPECT_EQ(listener.wait(kPatience), 0);
  daemon.signal(SIGTERM);
  daemon.wait(kPatience);
}

}  // namespace
}  // namespace e2e
