// pelquinctl settings against the lock beside the settings file: another writer holding
// it is waited for, said after a second and given up on after a deadline; what is not a
// lock file at its path is named, not blamed on the settings file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/e2e/system.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

class SettingsLock : public SystemTest {
protected:
  std::filesystem::path file() const {
    return work() / "home/Library/Preferences" / (std::string(PELQUIN_SERVICE_ID) + ".plist");
  }
  std::string lock() const { return file().string() + ".lock"; }
  // The lock as another writer would hold it; released when closed.
  int holdLock() {
    std::filesystem::create_directories(file().parent_path());
    int fd = ::open(lock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    return fd;
  }
  std::unique_ptr<ChildProcess> startWriter() {
    return std::make_unique<ChildProcess>(std::vector<std::string>{pelquinctl().string(), "settings",
                                                                   "com.google.PlayMusic", "off"},
                                          environment());
  }
  std::string waitingLine() const {
    return "pelquinctl: settings: waiting for " + lock() + ", which another writer holds";
  }
};

TEST_F(SettingsLock, AHeldLockIsSaidAfterASecondAndTheWriteGoesOnOnceFree) {
  int held = holdLock();
  auto started = Clock::now();
  auto writer = startWriter();
  EXPECT_EQ(writer->readLine(ChildProcess::Stream::Err, kPatience).value_or("(none)"), waitingLine());
  EXPECT_GE(Clock::now() - started, 900ms) << "said before it had waited a second";
  ::close(held);
  EXPECT_EQ(writer->wait(kPatience), 0);
  EXPECT_EQ(writer->pending(ChildProcess::Stream::Err), "");
  auto shown = pelquinctlRun({"settings"});
  EXPECT_NE(shown.out.find("  com.google.PlayMusic: off\n"), std::string::npos) << shown.out;
}

TEST_F(SettingsLock, ALockHeldPastTheDeadlineIsGivenUpInOneLine) {
  int held = holdLock();
  auto started = Clock::now();
  auto writer = startWriter();
  EXPECT_EQ(writer->readLine(ChildProcess::Stream::Err, kPatience).value_or("(none)"), waitingLine());
  EXPECT_EQ(writer->wait(kPatience * 2), 1);
  EXPECT_GE(Clock::now() - started, 10s) << "gave up before its deadline";
  EXPECT_EQ(writer->readLine(ChildProcess::Stream::Err, 0ms).value_or("(none)"),
            "pelquinctl: settings: gave up after 10 s: another writer still holds " + lock());
  EXPECT_FALSE(std::filesystem::exists(file())) << "written without the lock";
  ::close(held);
}

TEST_F(SettingsLock, WhatIsNoLockFileIsNamed) {
  std::filesystem::create_directories(file().parent_path());
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string said;
  } cases[] = {
      {"a symlink", [&] { std::filesystem::create_symlink(work() / "elsewhere", lock()); },
       lock() + " is a symlink, not a lock file"},
      {"a directory", [&] { std::filesystem::create_directory(lock()); },
       lock() + " is a directory, not a lock file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(lock());
    c.make();
    auto run = pelquinctlRun({"settings", "com.google.PlayMusic", "off"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pelquinctl: settings: " + c.said + "\n");
    EXPECT_FALSE(std::filesystem::exists(work() / "elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(file()));
  }
}

}  // namespace
}  // namespace e2e
