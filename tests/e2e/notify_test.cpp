// pelquinctl listen --notify against a real notification server: dunst on the test's
// bus, drawing under Xvfb, read back with dunstctl and from its window.
#include <signal.h>

#include <cstdint>
#include <fstream>
#include <iterator>

#include "platform/appsupport/messaging_center.h"
#include "platform/foundation/foundation.h"
#include "platform/rocketbootstrap/rocketbootstrap.h"
#include "platform/runtime/message.h"
#include "platform/uikit/image.h"
#include "tests/e2e/desktop.h"

namespace e2e {
namespace {

// No padding, frame or icon scaling: the window is as tall as the artwork when the
// artwork is taller than the text, as three lines of this font are not.
constexpr const char* kDunstConfig = R"([global]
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
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
)";

constexpr const char* kOtherApp = "com.example.OtherMusic";

class Notifications : public DesktopTest {
protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped()) return;
    if (auto missing = missingTool({"dunst", "dunstctl", "Xvfb", "xwd", "busctl", "dbus-send"}))
      GTEST_SKIP() << "skipped: " << *missing << " is not installed";
  }

  // Xvfb on a display it picks, then dunst on it and on the test's bus.
  void startDunst() {
    xvfb_ = std::make_unique<ChildProcess>(std::vector<std::string>{*pelquin::test::findProgram("Xvfb"),
                                                                    "-displayfd", "1", "-screen", "0",
                                                                    "640x480x24", "-nolisten", "tcp"},
                                           environment());
    auto display = xvfb_->readLine(ChildProcess::Stream::Out, kPatience);
    ASSERT_TRUE(display) << "Xvfb did not start:\n" << xvfb_->pending(ChildProcess::Stream::Err);
    display_ = "DISPLAY=:" + *display;
    std::ofstream(work() / "dunstrc") << kDunstConfig;
    auto env = environment();
    env.push_back(display_);
    dunst_ = std::make_unique<ChildProcess>(std::vector<std::string>{*pelquin::test::findProgram("dunst"),
                                                                     "-config", (work() / "dunstrc").string(),
                                                                     "-print"},
                                            env);
    ASSERT_TRUE(eventually([&] {
      return tool({"dunstctl", "is-paused"}).status == 0;
    })) << "dunst did not take the notification name:\n"
        << dunst_->pending(ChildProcess::Stream::Err);
  }

  void TearDown() override {
    for (auto* process : {dunst_.get(), xvfb_.get()})
      if (process) {
        process->signal(SIGTERM);
        process->wait(kPatience);
      }
    DesktopTest::TearDown();
  }

  // dunst's -print block for each notification it receives, replacements included:
  // its "summary", "body" and "icon_id" fields.
  std::map<std::string, std::string> received() {
    std::map<std::string, std::string> fields;
    for (;;) {
      auto line = dunst_->readLine(ChildProcess::Stream::Out, kPatience);
      if (!line) {
        ADD_FAILURE() << "dunst received nothing more";
        return fields;
      }
      if (*line == "}") return fields;
      auto colon = line->find(':');
      if (colon == std::string::npos) continue;
      auto key = line->substr(0, colon);
      key.erase(0, key.find_first_not_of(" \t"));
      auto value = line->substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      // A quoted value goes on over its lines to the closing quote.
      if (!value.empty() && value.front() == '\'') {
        while (value.size() < 2 || value.back() != '\'') {
          auto more = dunst_->readLine(ChildProcess::Stream::Out, kPatience);
          if (!more) break;
          value += "\n" + *more;
        }
        value = value.substr(1, value.size() - 2);
      }
      fields[key] = value;
    }
  }

  // Every notification now shown, moved to the history and listed from there.
  Json closeAllAndListHistory() {
    EXPECT_EQ(tool({"dunstctl", "close-all"}).status, 0);
    auto history = tool({"dunstctl", "history"});
    EXPECT_EQ(history.status, 0) << history.err;
    Json list = Json::array();
    Json parsed = Json::parse(history.out);
    for (const auto& entry : parsed.at("data").at(0))
      list.push_back({{"appname", entry["appname"]["data"]},
                      {"summary", entry["summary"]["data"]},
                      {"body", entry["body"]["data"]}});
    return list;
  }

  // The size of dunst's window: every notification shown, stacked.
  std::pair<int, int> windowSize() {
    auto file = work() / "dunst.xwd";
    auto env = std::vector<std::string>{display_};
    auto run = tool({"xwd", "-name", "Dunst", "-silent", "-out", file.string()}, env);
    if (run.status != 0) return {0, 0};
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> header((std::istreambuf_iterator<char>(in)), {});
    if (header.size() < 24) return {0, 0};
    auto word = [&](std::size_t i) {
      return int(std::uint32_t(header[4 * i]) << 24 | std::uint32_t(header[4 * i + 1]) << 16 |
                 std::uint32_t(header[4 * i + 2]) << 8 | header[4 * i + 3]);
    };
    return {word(4), word(5)};  // pixmap width, height
  }

  // An announcement from another app's copy of the library: this process posts it.
  // An announcement from another app's copy of the library, which this process posts.
  objc::Ref<NSDictionary> otherAppPayload(const std::string& title, const std::string& albumArtist,
                                          int coverNumber) {
    std::ifstream in(cover(coverNumber), std::ios::binary);
    std::vector<std::uint8_t> original((std::istreambuf_iterator<char>(in)), {});
    // At the size the library sends.
    auto image = UIImage::fromPNG(original);
    auto scaled = image ? UIImagePNGRepresentation(image->scaledTo(60, 60).get()) : objc::Ref<NSData>();
    EXPECT_TRUE(scaled);
    auto metadata = NSMutableDictionary::make();
    metadata->setObject(NSString::make(title), NSString::make("title"));
    metadata->setObject(NSString::make(albumArtist), NSString::make("subtitle"));
    if (scaled) metadata->setObject(scaled, NSString::make("artwork"));
    auto payload = NSMutableDictionary::make();
    payload->setObject(NSString::make(kOtherApp), NSString::make("app"));
    payload->setObject(metadata, NSString::make("metadata"));
    return payload;
  }

  void post(const objc::Ref<NSDictionary>& payload) {
    auto name = NSString::make(PELQUIN_SERVICE_ID);
    objc::Id center =
        objc::sendId(objc_getClass(appsupport::kClassName), sel_registerName("centerNamed:"), name.get());
    ASSERT_TRUE(center);
    rocketbootstrap_distributedmessagingcenter_apply(center);
    auto message = NSString::make(PELQUIN_SERVICE_ID "/nextTrack");
    ASSERT_TRUE(objc::send<bool>(center, sel_registerName("sendMessageName:userInfo:"),
                                 static_cast<id>(message.get()), static_cast<id>(payload.get())));
  }

  void announceFromOtherApp(const std::string& title, const std::string& albumArtist, int coverNumber) {
    post(otherAppPayload(title, albumArtist, coverNumber));
  }

  std::unique_ptr<ChildProcess> xvfb_, dunst_;
  std::string display_;
};

TEST_F(Notifications, EachAppHasOneNotificationOfWhatPlaysNext) {
  startDunst();
  if (HasFatalFailure()) return;
  Service service = startService({"--notify"});
  Host host = startHost(writeQueue({track(0), track(1), track(2)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  auto first = received();
  EXPECT_EQ(first["appname"], "pelquinctl");
  EXPECT_EQ(first["summary"], "Up next");
  EXPECT_EQ(first["body"], "Track 1\nArtist 1");
  EXPECT_EQ(first["raw_icon set"], "true");

  announceFromOtherApp("Rock & Roll", "Someone <Else>", 3);
  expectAnnouncement(service.next(), "Rock & Roll");
  received();
  ASSERT_EQ(host.command("next"), "ok");
  expectAnnouncement(service.next(), "Track 2");
  received();
  ASSERT_EQ(host.command("next"), "ok");
  EXPECT_TRUE(service.next()->announcesNothing());
  auto last = received();
  EXPECT_EQ(last["body"], "Nothing is next");
  EXPECT_EQ(last["raw_icon set"], "false");

  // The replaced notifications are gone: one for each app, its latest.
  Json shown = closeAllAndListHistory();
  EXPECT_EQ(shown.size(), 2u) << shown.dump();
  auto entry = [](const std::string& body) {
    return Json{{"appname", "pelquinctl"}, {"summary", "Up next"}, {"body", body}};
  };
  // The body is markup for dunst: the text arrives escaped and is shown as it was.
  for (const auto& expected : {entry("Nothing is next"), entry("Rock &amp; Roll\nSomeone &lt;Else&gt;")})
    EXPECT_NE(std::find(shown.begin(), shown.end(), expected), shown.end())
        << expected.dump() << " in " << shown.dump();
  // The other formats go on alongside: the JSON lines above were the service's.
  host.quit();
}

TEST_F(Notifications, TheArtworkIsShownAtItsSize) {
  startDunst();
  if (HasFatalFailure()) return;
  Service service = startService({"--notify"});
  Host host = startHost(writeQueue({track(0), track(1)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  received();
  std::pair<int, int> size;
  EXPECT_TRUE(eventually([&] { return (size = windowSize()).second == 60; })) << "height " << size.second;
  // Replaced by one without artwork: only the text is left, shorter than the artwork was.
  ASSERT_EQ(host.command("next"), "ok");
  EXPECT_TRUE(service.next()->announcesNothing());
  received();
  EXPECT_TRUE(eventually([&] { return (size = windowSize()).second > 0 && size.second < 60; }))
      << "height " << size.second;
  host.quit();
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
  received();  // the server has answered: what follows is sent at once
  // The other app's first notification is still on its way when the next ones come.
  std::vector<objc::Ref<NSDictionary>> burst;
  for (int i = 1; i <= 4; ++i) burst.push_back(otherAppPayload("Song " + std::to_string(i), "Band", i));
  for (const auto& payload : burst) post(payload);
  for (int i = 1; i <= 4; ++i) expectAnnouncement(service.next(), "Song " + std::to_string(i));
  std::map<std::string, std::string> shown;
  do shown = received();
  while (!HasFailure() && shown["body"] != "Song 4\nBand");
  Json history = closeAllAndListHistory();
  ASSERT_EQ(history.size(), 2u) << history.dump();
  EXPECT_TRUE(history[0]["body"] == "Song 4\nBand" || history[1]["body"] == "Song 4\nBand") << history.dump();
  host.quit();
}

TEST_F(Notifications, AServerThatGoesAwayIsReportedOnceAndListeningGoesOn) {
  startDunst();
  if (HasFatalFailure()) return;
  Service service = startService({"--notify"});
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  received();
  dunst_->signal(SIGTERM);
  ASSERT_TRUE(dunst_->wait(kPatience));
  for (int i = 2; i <= 3; ++i) {
    ASSERT_EQ(host.command("next"), "ok");
    expectAnnouncement(service.next(), "Track " + std::to_string(i));
  }
  auto report = service.process().readLine(ChildProcess::Stream::Err, kPatience);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->rfind("pelquinctl: listen: notifications: ", 0), 0u) << *report;
  EXPECT_FALSE(service.process().readLine(ChildProcess::Stream::Err, kQuietPeriod))
      << "reported more than once";
  host.quit();
}

TEST_F(Notifications, AMissingServerIsReportedOnceAndListeningGoesOn) {
  Service service = startService({"--notify"});
  Host host = startHost(writeQueue({track(0), track(1), track(2), track(3)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  auto report = service.process().readLine(ChildProcess::Stream::Err, kPatience);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->rfind("pelquinctl: listen: notifications: ", 0), 0u) << *report;
  EXPECT_NE(report->find("listening goes on"), std::string::npos) << *report;
  for (int i = 2; i <= 3; ++i) {
    ASSERT_EQ(host.command("next"), "ok");
    expectAnnouncement(service.next(), "Track " + std::to_string(i));
  }
  EXPECT_FALSE(service.process().readLine(ChildProcess::Stream::Err, kQuietPeriod))
      << "reported more than once";
  host.quit();
}

}  // namespace
}  // namespace e2e
