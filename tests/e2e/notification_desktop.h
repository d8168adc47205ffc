// What the tests of pelquinctl listen --notify share: an X server of their own (Xvfb on
// a display it picks), a real notification server drawing on it (dunst, xfce4-notifyd)
// on the test's bus, what that server received and shows, and announcements that the
// test posts as another app's copy of the library would.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/foundation.h"
#include "tests/e2e/desktop.h"

namespace e2e {

inline constexpr const char* kOtherApp = "com.example.OtherMusic";

// Where Debian keeps the daemon (not on PATH), or nothing when it is not installed.
std::optional<std::string> xfceNotifydProgram();

class NotificationTest : public DesktopTest {
protected:
  void TearDown() override;

  // Fails the test (fatally) when Xvfb does not start; DISPLAY=:N for its children.
  void startXvfb();
  std::vector<std::string> displayEnvironment() const;

  // dunst with `config` as its dunstrc, printing what it receives (-print).
  void startDunst(const std::string& config);
  // dunst's -print block of the next notification it receives, replacements included,
  // as its fields ("summary", "body", "urgency", "stack_tag", "actions" …).
  std::map<std::string, std::string> dunstReceived();
  // Every notification now shown, moved to the history and listed from there: appname,
  // summary, body and icon_path of each.
  Json closeAllAndListHistory();

  // xfce4-notifyd with its settings in the test's HOME.
  void startXfceNotifyd();

  // The size of the first window `xwd` finds with `select` (-name Dunst, -id N); 0x0
  // when there is none.
  std::pair<int, int> windowSize(const std::vector<std::string>& select);
  // How many pixels of that window are of a strong colour: the artwork's, where the
  // servers' own themes and text are grey.
  int colourfulPixels(const std::vector<std::string>& select);
  // The ids of the top-level windows whose class is `windowClass`.
  std::vector<std::string> windowsOfClass(const std::string& windowClass);

  // An announcement from `app`'s copy of the library, with cover `coverNumber` at the
  // size the library sends; posted to the service from this process.
  objc::Ref<NSDictionary> announcement(const std::string& title, const std::string& albumArtist,
                                       int coverNumber, const std::string& app = kOtherApp);
  void post(const objc::Ref<NSDictionary>& payload);

  // The process drawing the notifications.
  ChildProcess& server() { return *server_; }
  void stopServer();

private:
  std::unique_ptr<ChildProcess> xvfb_, server_;
  std::string display_;
};

// A monitor of the test's bus (busctl monitor --json=short): the calls a server received,
// as they were sent.
class BusMonitor {
public:
  // Returns once the monitor is seen watching; fails the test when it is not.
  explicit BusMonitor(const std::vector<std::string>& env);
  // The arguments of the next call of org.freedesktop.Notifications' `member`, as busctl
  // gives them: each {"type": SIGNATURE, "data": VALUE}.
  std::optional<Json> nextCall(const std::string& member);

private:
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace e2e
