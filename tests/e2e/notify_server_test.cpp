// pelquinctl listen --notify against notification servers of the test's own, for what
// the real ones do not do on demand: a server that shows bodies as plain text, one
// replaced by another, one that never answers; actions and closings sent by anyone.
#include "tests/e2e/fake_notification_server.h"
#include "tests/e2e/notification_desktop.h"

namespace e2e {
namespace {

const std::vector<std::string> kPlainText{"body", "actions"};
const std::vector<std::string> kMarkup{"body", "body-markup", "actions"};
constexpr const char* kMarkupTitle = "Rock & Roll <a href=\"x\">";
constexpr const char* kEscapedBody = "Rock &amp; Roll &lt;a href=\"x\"&gt;\nBand";

class NotificationServers : public NotificationTest {
protected:
  std::unique_ptr<FakeNotificationServer> serve(const std::vector<std::string>& capabilities,
                                                FakeNotificationServer::Answers answers = {}) {
    return std::make_unique<FakeNotificationServer>(bus().address(), capabilities, answers);
  }

  // One announcement of kMarkupTitle; the call the server got.
  FakeNotificationServer::Call announceTo(FakeNotificationServer& server, Service& service,
                                          const std::string& app = kOtherApp) {
    post(announcement(kMarkupTitle, "Band", 1, app));
    EXPECT_TRUE(service.next());
    auto call = server.nextCall(kPatience);
    EXPECT_TRUE(call) << "the server got no notification";
    return call.value_or(FakeNotificationServer::Call{});
  }
};

// Escaped unless the server of the moment said it shows plain text: a new owner of the
// name is asked again.
TEST_F(NotificationServers, TextIsEscapedUnlessTheCurrentServerShowsItPlain) {
  auto plain = serve(kPlainText);
  Service service = startService({"--notify"});
  EXPECT_EQ(announceTo(*plain, service).body, std::string(kMarkupTitle) + "\nBand");

  plain->releaseName();
  auto markup = serve(kMarkup);
  EXPECT_TRUE(eventually([&] { return markup->capabilityQuestions() == 1; }))
      << "the new server was not asked";
  EXPECT_EQ(announceTo(*markup, service).body, kEscapedBody);

  markup->releaseName();
  auto silent = serve(kPlainText, {.capabilities = FakeNotificationServer::Answer::None});
  EXPECT_TRUE(eventually([&] { return silent->capabilityQuestions() == 1; }));
  auto call = announceTo(*silent, service);
  EXPECT_EQ(call.body, kEscapedBody) << "a server that never says it shows plain text gets markup";
  EXPECT_TRUE(call.actions.empty());
  EXPECT_EQ(service.process().readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
            "pelquinctl: listen: notifications: the notification server did not answer in time (listening "
            "goes on)");
}

// An answer of another type than the call asks for is said, once however often it
// comes, and listening goes on.
TEST_F(NotificationServers, AnAnswerOfAnotherTypeIsSaidOnceAndListeningGoesOn) {
  using Answer = FakeNotificationServer::Answer;
  const struct {
    FakeNotificationServer::Answers answers;
    const char* cause;
  } cases[] = {
      {{.capabilities = Answer::String}, "the notification server's capabilities are not a list of names"},
      {{.notify = Answer::String}, "the notification server's reply to Notify is not a notification id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    auto server = serve(kMarkup, c.answers);
    Service service = startService({"--notify"});
    for (int i = 0; i < 3; ++i) announceTo(*server, service);
    EXPECT_EQ(service.process().readLine(ChildProcess::Stream::Err, kPatience).value_or("(no line)"),
              std::string("pelquinctl: listen: notifications: ") + c.cause + " (listening goes on)");
    EXPECT_FALSE(service.process().readLine(ChildProcess::Stream::Err, kQuietPeriod)) << "said again";
  }
}

TEST_F(NotificationServers, ActionsAreOfferedWhereTheServerAndTheAppHaveThem) {
  struct Case {
    std::vector<std::string> capabilities;
    const char* app;
    std::vector<std::string> actions;
  } cases[] = {
      {kMarkup, "com.google.PlayMusic", {"default", "Refresh", "skip", "Skip"}},
      {kMarkup, "com.soundcloud.TouchApp", {"default", "Refresh"}},  // no skip command
      {kMarkup, kOtherApp, {"default", "Refresh", "skip", "Skip"}},  // any app id has both
      {{"body", "body-markup"}, "com.google.PlayMusic", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.app) + " with " + std::to_string(c.capabilities.size()) + " capabilities");
    auto server = serve(c.capabilities);
    Service service = startService({"--notify"});
    auto call = announceTo(*server, service, c.app);
    EXPECT_EQ(call.actions, c.actions);
    EXPECT_EQ(call.summary, "Up next");
    for (const char* hint : {"category", "urgency", "transient", "x-dunst-stack-tag",
                             "x-canonical-private-synchronous", "image-data"})
      EXPECT_NE(std::find(call.hintKeys.begin(), call.hintKeys.end(), hint), call.hintKeys.end()) << hint;
  }
}

// Skip is obeyed from the server that owns the name, for an id it gave; anything else
// is ignored. The last row is the fence: when its skip has reached the host, so would
// every one before it.
TEST_F(NotificationServers, AnActionIsObeyedOnlyFromTheServerForItsOwnIds) {
  auto server = serve(kMarkup);
  Service service = startService({"--notify"});
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3), track(4)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  auto call = server->nextCall(kPatience);
  ASSERT_TRUE(call);
  const std::string id = std::to_string(call->id);
  // Another client sends what the server would.
  EXPECT_EQ(tool({"busctl", "--user", "emit", "/org/freedesktop/Notifications",
                  "org.freedesktop.Notifications", "ActionInvoked", "us", id, "skip"})
                .status,
            0);
  server->invokeAction(call->id + 1, "skip");  // an id the listener was not given
  server->invokeAction(call->id, "unknown-action");
  server->invokeAction(call->id, "skip");
  ASSERT_TRUE(host.event("removeTrackAtIndex"));
  expectAnnouncement(service.next(), "Track 2");
  // One track gone, the one after the current: no other skip was obeyed.
  auto queue = host.command("queue");
  EXPECT_EQ(queue.find("Track 1"), std::string::npos) << queue;
  for (const char* kept : {"Track 0", "Track 2", "Track 3", "Track 4"})
    EXPECT_NE(queue.find(kept), std::string::npos) << kept << " in " << queue;

  // The default action (a click) asks for the next track again.
  server->invokeAction(call->id, "default");
  expectAnnouncement(service.next(), "Track 2");
  host.quit();
}

TEST_F(NotificationServers, AClosedNotificationIsNotReplacedButMadeAnew) {
  auto server = serve(kMarkup);
  Service service = startService({"--notify"});
  auto first = announceTo(*server, service);
  EXPECT_EQ(first.replaces, 0u);
  EXPECT_EQ(announceTo(*server, service).replaces, first.id);
  // Only the server's own word counts.
  EXPECT_EQ(tool({"busctl", "--user", "emit", "/org/freedesktop/Notifications",
                  "org.freedesktop.Notifications", "NotificationClosed", "uu", std::to_string(first.id), "2"})
                .status,
            0);
  EXPECT_EQ(announceTo(*server, service).replaces, first.id);
  server->closeNotification(first.id);
  EXPECT_EQ(announceTo(*server, service).replaces, 0u) << "the closed id was replaced";
}

}  // namespace
}  // namespace e2e
