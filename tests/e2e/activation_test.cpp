// With the desktop install's session service file on the bus, nothing an app sends before
// the listener runs is lost: the first message makes the bus start `pelquinctl listen`,
// and the daemon holds what comes until the listener owns the name. The send itself still
// answers NO, and takes no longer than a send to nobody.
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/appsupport/messaging_center.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/message.h"
#include "tests/e2e/desktop_install.h"
#include "tests/e2e/service_names.h"
#include "tests/e2e/system.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Activation : public SystemTest {
protected:
  // Installs the desktop component and hands its service folder to the bus, whose daemon
  // (and so the listener it starts) runs with the test's HOME and nothing of the machine's.
  pelquin::test::PrivateBus::Options busOptions() override {
    CommandRun run = installDesktop(desktop());
    EXPECT_EQ(run.status, 0) << run.err;
    return {.serviceDirs = {(desktop() / "share/dbus-1/services").string()},
            .environment = environmentWithoutBus()};
  }

  void TearDown() override {
    stopListener();
    SystemTest::TearDown();
  }

  fs::path desktop() const { return work() / "desktop"; }
  fs::path desktopCtl() const { return desktop() / "bin/pelquinctl"; }

  // `status --json` once `done` holds for it; nothing when it does not within the patience.
  std::optional<Json> statusWhen(const std::function<bool(const Json&)>& done) {
    auto deadline = Clock::now() + kPatience;
    Run run{};
    while (Clock::now() < deadline) {
      run = pelquinctlRun({"status", "--json"});
      if (run.status == 0) {
        Json status = Json::parse(run.out);
        if (done(status)) return status;
      }
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "status never showed what was expected; last: " << run.status << " " << run.out
                  << run.err;
    return std::nullopt;
  }

  // What a second listener says of the one that owns the name: its pid. Also checks that the
  // second one exits with the status on which the installed unit does not restart.
  std::optional<pid_t> listenerPid() {
    CommandRun run = runCommand({desktopCtl().string(), "listen"}, environment());
    std::string prefix = std::string("pelquinctl: listen: another service owns ") + kService + " (pid ";
    if (run.err.rfind(prefix, 0) != 0) {
      ADD_FAILURE() << "a second listener said: " << run.err;
      return std::nullopt;
    }
    std::string unitSays;
    for (const auto& line : settingsOf(desktop() / "lib/systemd/user/pelquin.service"))
      if (line.rfind("RestartPreventExitStatus=", 0) == 0) unitSays = line.substr(line.find('=') + 1);
    EXPECT_EQ(std::to_string(run.status), unitSays);
    listener_ = std::stoi(run.err.substr(prefix.size()));
    return listener_;
  }

private:
  // The bus started it, so it is not our child: ended as the session's end would, and
  // waited for until its name is free.
  void stopListener() {
    if (!listener_) return;
    ::kill(*listener_, SIGTERM);
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline && pelquinctlRun({"status"}).status == 0)
      std::this_thread::sleep_for(50ms);
  }

  std::optional<pid_t> listener_;
};

bool hasNextTitle(const Json& status, const std::string& app) {
  return status.contains("apps") && status["apps"].contains(app) && status["apps"][app]["next"].is_object();
}

TEST_F(Activation, TheHostsFirstMessagesStartTheListenerAndStatusShowsThemArrived) {
  ASSERT_EQ(pelquinctlRun({"status"}).status, 1);  // nobody listens yet
  Host host = startHost(writeQueue({track(0), track(1), track(2)}));
  auto status = statusWhen([](const Json& s) { return hasNextTitle(s, "com.google.PlayMusic"); });
  ASSERT_TRUE(status);
  const Json& app = (*status)["apps"]["com.google.PlayMusic"];
  EXPECT_EQ(app["registered"], true);
  EXPECT_EQ(app["next"]["title"], "Track 1");
  EXPECT_EQ(app["next"]["subtitle"], "Artist 1");

  auto pid = listenerPid();
  ASSERT_TRUE(pid);
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*pid) + "/exe", ec), fs::canonical(desktopCtl()));
  EXPECT_EQ(host.quit(), 0);
}

objc::Ref<NSDictionary> registration(const std::string& app) {
  NSDictionary::Entries e;
  e.emplace("app", NSDictionary::Entry{NSString::make("app"), NSString::make(app)});
  return NSDictionary::make(std::move(e));
}

TEST_F(Activation, ASendThatStartsTheListenerAnswersNoWithinTheBoundOfASendToNobody) {
  objc::Ref<NSString> name = NSString::make(kService);
  objc::Id center = objc::sendId(objc_getClass(appsupport::kClassName), sel_registerName("centerNamed:"),
                                 static_cast<id>(name.get()));
  objc::Ref<NSString> message = NSString::make(std::string(kService) + "/registerApp");
  objc::Ref<NSDictionary> payload = registration("com.example.First");
  auto start = Clock::now();
  bool sent = objc::send<bool>(center, sel_registerName("sendMessageName:userInfo:"),
                               static_cast<id>(message.get()), static_cast<id>(payload.get()));
  auto took = Clock::now() - start;
  EXPECT_FALSE(sent);  // nobody served the name when it went
  // The bound the send-deadline tests hold a send to; the daemon takes the message at once.
  EXPECT_LT(took, appsupport::kSendDeadline * 2);
  auto status =
      statusWhen([](const Json& s) { return s.contains("apps") && s["apps"].contains("com.example.First"); });
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["apps"]["com.example.First"]["registered"], true);
  EXPECT_TRUE(listenerPid());
}

}  // namespace
}  // namespace e2e
