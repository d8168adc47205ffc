// listen --artwork-dir in a folder others write to as well: a cover never goes through
// a symlink, never replaces a file, and a failed write leaves nothing behind.
#include <fstream>
#include <memory>

#include "tests/e2e/desktop_install.h"
#include "tests/e2e/system.h"

namespace e2e {
namespace {

class ArtworkDir : public SystemTest {
protected:
  // `pelquinctl listen --json --artwork-dir DIR`, started through `launcher`: a program
  // that sets a fault up, then runs the rest of its arguments (the listener's).
  Service startThrough(std::vector<std::string> launcher, const std::filesystem::path& dir) {
    for (std::string arg : {pelquinctl().string(), std::string("listen"), std::string("--json"),
                            std::string("--artwork-dir"), dir.string()})
      launcher.push_back(std::move(arg));
    auto process = std::make_unique<ChildProcess>(launcher, environment());
    EXPECT_EQ(process->readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
              "listening on " PELQUIN_SERVICE_ID);
    return Service(std::move(process));
  }

  // A host announces Track 1, whose cover's write fails: the message goes out without a
  // file, the listener says why in one line naming `why`, and `inside` (the folder as this
  // process sees it) holds only `kept`.
  void expectAFailedWriteLeftNothing(Service& service, const std::string& inside, const std::string& why,
                                     const std::vector<std::string>& kept) {
    Host host = startHost(writeQueue({track(0), track(1)}));
    ASSERT_TRUE(service.next()->isRegistration());
    auto message = service.next();
    expectAnnouncement(message, "Track 1");
    EXPECT_FALSE(message->userInfo.contains("/metadata/artwork/file"_json_pointer));
    auto line = service.process().readLine(ChildProcess::Stream::Err, kPatience).value_or("");
    EXPECT_NE(line.find(why), std::string::npos) << line;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(inside))
      left.push_back(entry.path().filename());
    EXPECT_EQ(left, kept);
    host.quit();
  }
};

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each case puts something at the name the first cover (message 2, "Track 1") will take.
TEST_F(ArtworkDir, ACoverNeverWritesThroughOrOverWhatHoldsItsName) {
  struct Case {
    const char* what;
    bool symlink;  // else a file of someone else's
  } cases[] = {{"a symlink to a file outside", true}, {"an existing file", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto art = work() / ("art-" + std::to_string(c.symlink));
    auto victim = work() / ("victim-" + std::to_string(c.symlink));
    std::filesystem::create_directories(art);
    std::ofstream(victim) << "precious";
    if (c.symlink)
      std::filesystem::create_symlink(victim, art / "002-Track-1.png");
    else
      std::ofstream(art / "002-Track-1.png") << "precious";
    Service service = startService({"--artwork-dir", art.string()});
    Host host = startHost(writeQueue({track(0), track(1)}));
    ASSERT_TRUE(service.next()->isRegistration());
    auto message = service.next();
    expectAnnouncement(message, "Track 1");
    EXPECT_EQ(message->userInfo.at("/metadata/artwork/file"_json_pointer),
              (art / "002-Track-1~2.png").string());
    EXPECT_EQ(contents(art / "002-Track-1~2.png").substr(1, 3), "PNG");
    EXPECT_EQ(contents(victim), "precious");
    EXPECT_EQ(contents(art / "002-Track-1.png"), "precious");
    host.quit();
  }
}

// A write cut short: the listener may write no file past 1 KiB (a file size limit, its
// signal ignored, so that the write fails with EFBIG), and a cover is larger. It needs no
// privilege and no mount, and so runs on any machine.
TEST_F(ArtworkDir, AWriteCutShortLeavesNothingBehind) {
  auto art = work() / "art";
  Service service = startThrough({"/bin/sh", "-c", "ulimit -f 2 && trap '' XFSZ && exec \"$@\"", "sh"}, art);
  expectAFailedWriteLeftNothing(service, art.string(), "File too large", {});
}

// A full disk: the listener runs in a mount namespace of its own whose artwork folder is
// a small tmpfs, which the test fills once the listener has started. Where no such
// namespace is to be had (a user other than root; a chroot, whose / is no mount point and
// so cannot be made private) it skips, saying why.
TEST_F(ArtworkDir, AFullDiskLeavesNothingBehind) {
  auto unshare = pelquin::test::findProgram("unshare");
  if (!unshare) GTEST_SKIP() << "unshare is not installed";
  auto art = work() / "full";
  std::filesystem::create_directories(art);
  std::vector<std::string> mounted{*unshare,
                                   "--mount",
                                   "--propagation",
                                   "private",
                                   "sh",
                                   "-c",
                                   "mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$@\"",
                                   art.string()};
  auto tried = mounted;
  tried.emplace_back("true");
  if (CommandRun run = runCommand(tried, environment()); run.status != 0)
    GTEST_SKIP() << "no mount namespace of its own to be had here: " << run.err.substr(0, run.err.find('\n'));
  Service service = startThrough(mounted, art);
  auto inside = "/proc/" + std::to_string(service.process().pid()) + "/root" + art.string();
  {
    std::ofstream filler(inside + "/filler", std::ios::binary);
    std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), 4096).flush(); ++i) {
    }
  }
  expectAFailedWriteLeftNothing(service, inside, "No space left on device", {"filler"});
}

}  // namespace
}  // namespace e2e
