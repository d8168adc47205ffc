// Reading the file a cover URL names: a small regular file whole, and nothing else read
// at all (a FIFO with no writer, an endless device, a folder, a file past the bound).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "desktop/bridge/mpris/art_file.h"
#include "tests/support/temp_dir.h"

namespace bridge::mpris {
namespace {

std::string refusal(const std::string& path) {
  auto read = readArtFile(path);
  return std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "read";
}

TEST(MprisArtFileRead, ReadsARegularFileAndRefusesEverythingElse) {
  pelquin::test::TempDir dir;
  std::string cover = dir.write("cover.png", "\x89PNG not really");
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string big = dir.file("big");
  {
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);  // 1 GiB, sparse
    ::close(fd);
  }
  std::string link = dir.file("link");
  ASSERT_EQ(::symlink(cover.c_str(), link.c_str()), 0);

  auto bytes = readArtFile(cover);
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(bytes));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes).size(), 15U);
  // A symlink is followed (the player named it); what it leads to is decoded or not.
  EXPECT_EQ(refusal(link), "read");
  EXPECT_EQ(refusal(fifo), "mpris:artUrl names no regular file (a FIFO, a device, a socket)");
  EXPECT_EQ(refusal("/dev/zero"), "mpris:artUrl names no regular file (a FIFO, a device, a socket)");
  EXPECT_EQ(refusal(dir.path()), "mpris:artUrl names a folder, not a file");
  EXPECT_EQ(refusal(big), "mpris:artUrl names a file larger than 16 MiB");
  EXPECT_EQ(refusal(dir.file("missing")),
            "mpris:artUrl names a file that cannot be read: No such file or directory");
}

}  // namespace
}  // namespace bridge::mpris
