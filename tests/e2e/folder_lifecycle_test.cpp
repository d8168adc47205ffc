// --write-dir and --artwork-dir follow the folder their name names: one removed, renamed
// away or made anew is written again where the name says, with one line; one that
// cannot be written is refused at start, the same for both.
#include <sys/mount.h>

#include <thread>

#include "tests/e2e/overlay_support.h"

namespace e2e {
namespace {

class FolderLifecycle : public SystemTest {
protected:
  std::filesystem::path dir() const { return work() / "folder"; }

  // Whether the folder, written by `option`, holds the announcement titled `title`.
  bool holds(const std::string& option, const std::string& title, const std::filesystem::path& folder) const {
    // The JSON is written last: once it has the title, every file has.
    if (option == "--write-dir") {
      Json held =
          Json::parse(readWhole(folder / (std::string(kStreamApp) + ".json")).value_or(""), nullptr, false);
      return held.is_object() && held.value("title", "") == title;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      if (entry.path().filename().string().find(title) != std::string::npos) return true;
    return false;
  }
  bool comesToHold(const std::string& option, const std::string& title) const {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (!holds(option, title, dir()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return holds(option, title, dir());
  }
};

TEST_F(FolderLifecycle, AFolderRemovedRenamedOrMadeAnewIsWrittenWhereItsNameSays) {
  struct Case {
    const char* option;
    const char* change;
    const char* said;
  };
  const Case cases[] = {
      {"--write-dir", "removed", "was removed or renamed away: made again"},
      {"--write-dir", "renamed", "was removed or renamed away: made again"},
      {"--write-dir", "made anew", "is another folder now"},
      {"--artwork-dir", "removed", "was removed or renamed away: made again"},
      {"--artwork-dir", "renamed", "was removed or renamed away: made again"},
      {"--artwork-dir", "made anew", "is another folder now"},
  };
  const std::filesystem::path away = work() / "away";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + ", " + c.change);
    std::filesystem::remove_all(dir());
    std::filesystem::remove_all(away);
    Service service = startService({c.option, dir().string()});
    Announcer announcer(bus().address());
    announcer.announce(kStreamApp, Announcer::Track{"First", "A", coverAsSent(cover(1))});
    ASSERT_TRUE(service.next());
    ASSERT_TRUE(comesToHold(c.option, "First"));
    if (std::string(c.change) == "renamed") {
      std::filesystem::rename(dir(), away);
    } else {
      std::filesystem::remove_all(dir());
      if (std::string(c.change) == "made anew") std::filesystem::create_directory(dir());
    }
    announcer.announce(kStreamApp, Announcer::Track{"Second", "A", coverAsSent(cover(2))});
    ASSERT_TRUE(service.next());
    EXPECT_TRUE(comesToHold(c.option, "Second"));
    if (std::filesystem::exists(away)) {
      EXPECT_FALSE(holds(c.option, "Second", away)) << "written into unseen";
    }
    std::string line = service.process().readLine(ChildProcess::Stream::Err, kPatience).value_or("(no line)");
    EXPECT_NE(line.find(std::string(c.option) + " " + dir().string() + " " + c.said), std::string::npos)
        << line;
  }
}

// Root writes where the permission bits say no, and chattr +i fails on tmpfs and
// overlayfs: a read-only bind mount refuses every writer.
TEST_F(FolderLifecycle, AFolderThatCannotBeWrittenIsRefusedAtStartByBothOptions) {
  std::filesystem::create_directories(dir());
  if (::mount(dir().c_str(), dir().c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here (needs root and a mount namespace that allows it): "
                 << std::strerror(errno);
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir()};
  if (::mount(nullptr, dir().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    GTEST_SKIP() << "cannot make the bind mount read-only: " << std::strerror(errno);
  for (const char* option : {"--write-dir", "--artwork-dir"}) {
    SCOPED_TRACE(option);
    Run run = pelquinctlRun({"listen", option, dir().string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pelquinctl: listen: " + std::string(option) + " " + dir().string() +
                           " is not writable: Read-only file system\n");
  }
}

}  // namespace
}  // namespace e2e
