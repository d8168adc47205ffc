// pelquinctl listen --notify against xfce4-notifyd under Xvfb: the call as the server
// received it (a monitor of the test's bus) and the window it draws.
#include "tests/e2e/notification_desktop.h"

namespace e2e {
namespace {

class XfceNotifications : public NotificationTest {
protected:
  void SetUp() override {
    NotificationTest::SetUp();
    if (IsSkipped()) return;
    if (auto missing = missingTool({"Xvfb", "xwd", "xdotool", "busctl"}))
      GTEST_FAIL() << *missing << " is not installed (./dev installs it)";
    if (!xfceNotifydProgram()) GTEST_FAIL() << "xfce4-notifyd is not installed (./dev installs it)";
  }

  // The hint `key` of a Notify call's arguments as busctl shows them: {"type", "data"}.
  static Json hint(const Json& arguments, const std::string& key) {
    return arguments.at("data").at(6).value(key, Json());
  }

  // The one notification window, once it is drawn; empty when there is none.
  std::string shownWindow() {
    std::string window;
    eventually([&] {
      auto windows = windowsOfClass("xfce4-notifyd");
      if (windows.size() == 1) window = windows.front();
      return !window.empty();
    });
    return window;
  }
};

TEST_F(XfceNotifications, TheServerGetsTheTrackWithItsHintsAndDrawsIt) {
  startXfceNotifyd();
  if (HasFatalFailure()) return;
  BusMonitor monitor(environment());
  Service service =
      startService({"--notify", "--notify-timeout", "0", "--artwork-dir", (work() / "art").string()});
  Host host = startHost(writeQueue({track(0), track(1), track(2)}));
  ASSERT_TRUE(service.next()->isRegistration());
  expectAnnouncement(service.next(), "Track 1");
  auto call = monitor.nextCall("Notify");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->at("type"), "susssasa{sv}i");
  const Json& data = call->at("data");
  EXPECT_EQ(data.at(0), "pelquinctl");
  EXPECT_EQ(data.at(3), "Up next");
  EXPECT_EQ(data.at(4), "Track 1\nArtist 1");
  EXPECT_EQ(data.at(5), (Json{"default", "Refresh", "skip", "Skip"}));
  EXPECT_EQ(hint(*call, "category"), (Json{{"type", "s"}, {"data", "x-gnome.music"}}));
  EXPECT_EQ(hint(*call, "urgency"), (Json{{"type", "y"}, {"data", 0}}));
  EXPECT_EQ(hint(*call, "transient"), (Json{{"type", "b"}, {"data", true}}));
  EXPECT_EQ(hint(*call, "x-dunst-stack-tag")["data"], PELQUIN_SERVICE_ID "/upNext/com.google.PlayMusic");
  EXPECT_EQ(hint(*call, "image-path")["data"], "file://" + (work() / "art" / "002-Track-1.png").string());
  Json image = hint(*call, "image-data");
  ASSERT_EQ(image.value("type", ""), "(iiibiiay)");
  EXPECT_EQ(image["data"][0], 60);
  EXPECT_EQ(image["data"][1], 60);
  EXPECT_EQ(image["data"][6].size(), 60u * 60u * 4u);
  // Drawn: a window as tall as the artwork at least, the artwork's colours in it.
  std::string window = shownWindow();
  ASSERT_FALSE(window.empty()) << "no notification window";
  EXPECT_GE(windowSize({"-id", window}).second, 60);
  EXPECT_TRUE(eventually([&] {
    return colourfulPixels({"-id", window}) > 1000;
  })) << colourfulPixels({"-id", window})
      << " pixels of the artwork's colours";

  // The same notification, replaced by one without artwork. (Whether xfce4-notifyd then
  // draws the old image again varies from run to run, so the window is not read.)
  ASSERT_EQ(host.command("next"), "ok");
  expectAnnouncement(service.next(), "Track 2");
  monitor.nextCall("Notify");
  ASSERT_EQ(host.command("next"), "ok");
  EXPECT_TRUE(service.next()->announcesNothing());
  auto nothing = monitor.nextCall("Notify");
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->at("data").at(4), "Nothing is next");
  EXPECT_NE(nothing->at("data").at(1), 0) << "not a replacement";
  EXPECT_TRUE(hint(*nothing, "image-data").is_null());
  EXPECT_EQ(nothing->at("data").at(5), (Json{"default", "Refresh"}));
  EXPECT_EQ(nothing->at("data").at(7), 0) << "--notify-timeout";
  EXPECT_EQ(shownWindow(), window) << "not the same notification";
  host.quit();
}

}  // namespace
}  // namespace e2e
