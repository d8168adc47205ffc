// listen --artwork-dir in a folder others write to as well: a cover never goes through
// a symlink, never replaces a file, and a failed write leaves nothing behind.
#include <unistd.h>

#include <fstream>
#include <memory>

#include "tests/e2e/system.h"

namespace e2e {
namespace {

class ArtworkDir : public SystemTest {};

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

// A full disk: the listener runs in a mount namespace of its own whose artwork folder is
// a small tmpfs, which the test fills once the listener has started.
TEST_F(ArtworkDir, AFailedWriteLeavesNothingBehind) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a full file system needs root";
  auto art = work() / "full";
  std::filesystem::create_directories(art);
  std::vector<std::string> argv{"unshare",
                                "--mount",
                                "--propagation",
                                "private",
                                "sh",
                                "-c",
                                "mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$@\"",
                                art.string(),
                                pelquinctl().string(),
                                "listen",
                                "--json",
                                "--artwork-dir",
                                art.string()};
  auto unshare = pelquin::test::findProgram("unshare");
  ASSERT_TRUE(unshare);
  argv[0] = *unshare;
  auto process = std::make_unique<ChildProcess>(argv, environment());
  ASSERT_EQ(process->readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
            "listening on " PELQUIN_SERVICE_ID);
  auto inside = "/proc/" + std::to_string(process->pid()) + "/root" + art.string();
  Service service(std::move(process));
  {
    std::ofstream filler(inside + "/filler", std::ios::binary);
    std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), 4096).flush(); ++i) {
    }
  }
  Host host = startHost(writeQueue({track(0), track(1)}));
  ASSERT_TRUE(service.next()->isRegistration());
  auto message = service.next();
  expectAnnouncement(message, "Track 1");
  EXPECT_FALSE(message->userInfo.contains("/metadata/artwork/file"_json_pointer));
  auto line = service.process().readLine(ChildProcess::Stream::Err, kPatience).value_or("");
  EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(inside))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"filler"});
  host.quit();
}

}  // namespace
}  // namespace e2e
