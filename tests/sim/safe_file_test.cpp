// Writing and reading user files: never through a symlink, never over a file the
// program did not make, never seen half written, never blocked on a FIFO.
#include "common/safe_file.h"
#include "desktop/shared/bundle_identifier.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using pelquin::test::readFile;
using pelquin::test::TempDir;

// Exercises the file helpers on real files in a temporary directory, with symlinks, a FIFO and
// competing threads. The folder calls and the reads report an errno value, 0 for success, and the
// tests compare it exactly. After a refusal they also look at the disk, to see that the file in
// the way is unchanged and that no symlink's target was created.
sim::Folder openFolder(const TempDir& dir) {
  auto [folder, why] = sim::Folder::open(dir.path());
  EXPECT_EQ(why, 0);
  return std::move(*folder);
}

TEST(SafeFile, BundleIdentifierRule) {
  const std::pair<std::string, bool> cases[] = {
      {"com.google.PlayMusic", true},
      {"a-b.c9", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a b", false},
      {"\xe9t\xe9", false},
      {"a\xff"
       "b",
       false},
      {std::string(245, 'a'), false},
      {std::string(244, 'a'), true},  // APP.artist.txt is then 255 bytes, a file name's most
      {std::string("a\0b", 3), false},
  };
  for (const auto& [id, accepted] : cases) EXPECT_EQ(sim::isBundleIdentifier(id), accepted) << id;
}

TEST(SafeFile, CreateNewTakesOnlyAFreeName) {
  TempDir dir;
  auto folder = openFolder(dir);
  dir.write("taken", "theirs");
  // The link points to a file that does not exist. An open that followed it would create "victim",
  // which is why the test later checks that the name is still free.
  ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("link").c_str()), 0);

  EXPECT_EQ(folder.createNew("fresh", "png"), 0);
  EXPECT_EQ(readFile(dir.file("fresh")), "png");
  EXPECT_EQ(folder.createNew("taken", "png"), EEXIST);
  EXPECT_EQ(readFile(dir.file("taken")), "theirs");
  EXPECT_EQ(folder.createNew("link", "png"), EEXIST);
  EXPECT_FALSE(::access(dir.file("victim").c_str(), F_OK) == 0);
}

// The second call succeeds because the first one made the file. Neither a file written by someone
// else nor a symlink put in its place counts as its own, and both give EEXIST.
TEST(SafeFile, ReplaceOwnReplacesOnlyWhatItMade) {
  TempDir dir;
  auto folder = openFolder(dir);
  EXPECT_EQ(folder.replaceOwn("title", "one"), 0);
  EXPECT_EQ(folder.replaceOwn("title", "two"), 0);
  EXPECT_EQ(readFile(dir.file("title")), "two");

  dir.write("foreign", "theirs");
  EXPECT_EQ(folder.replaceOwn("foreign", "ours"), EEXIST);
  EXPECT_EQ(readFile(dir.file("foreign")), "theirs");

  // Someone swapped the own file for a symlink: left alone.
  ASSERT_EQ(::unlink(dir.file("title").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("title").c_str()), 0);
  EXPECT_EQ(folder.replaceOwn("title", "three"), EEXIST);
  EXPECT_FALSE(::access(dir.file("victim").c_str(), F_OK) == 0);
}

// The program started again: its files are still its own, through the ledger, unless
// someone replaced or changed one meanwhile.
TEST(SafeFile, WithTheLedgerALaterFolderReplacesWhatAnEarlierOneWroteAndNothingElse) {
  TempDir dir;
  for (const char* name : {"kept", "replaced", "edited", "crashed"}) {
    auto [earlier, why] = sim::Folder::open(dir.path(), ".ledger");
    ASSERT_EQ(why, 0);
    EXPECT_EQ(earlier->replaceOwn(name, "first"), 0);
    if (std::string(name) == "crashed") {
      // As if it ended between saving the ledger and renaming: the name keeps the file
      // it had, which the ledger still names beside the one that never came.
      ASSERT_EQ(::link(dir.file(name).c_str(), dir.file("held").c_str()), 0);
      EXPECT_EQ(earlier->replaceOwn(name, "second"), 0);
      ASSERT_EQ(::rename(dir.file("held").c_str(), dir.file(name).c_str()), 0);
    }
  }
  ASSERT_EQ(::unlink(dir.file("replaced").c_str()), 0);
  dir.write("replaced", "theirs");
  dir.write("edited", "changed in place");
  auto [later, why] = sim::Folder::open(dir.path(), ".ledger");
  ASSERT_EQ(why, 0);
  EXPECT_EQ(later->replaceOwn("kept", "again"), 0);
  EXPECT_EQ(later->replaceOwn("crashed", "again"), 0);
  EXPECT_EQ(later->replaceOwn("replaced", "ours"), EEXIST);
  EXPECT_EQ(later->replaceOwn("edited", "ours"), EEXIST);
  EXPECT_EQ(readFile(dir.file("replaced")), "theirs");
  EXPECT_EQ(readFile(dir.file("edited")), "changed in place");
  EXPECT_EQ(later->removeOwn("kept"), 0);

  // A ledger that cannot be read knows nothing: every file is someone else's.
  dir.write(".ledger", "not a ledger\n");
  EXPECT_EQ(sim::Folder::open(dir.path(), ".ledger").first->replaceOwn("crashed", "ours"), EEXIST);
  EXPECT_EQ(readFile(dir.file("crashed")), "again");
}

TEST(SafeFile, ReadRegularFileRefusesWhatIsNotOne) {
  TempDir dir;
  dir.write("small", "abc");
  dir.write("large", std::string(100, 'x'));
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // instead of giving EINVAL.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const std::pair<std::string, int> cases[] = {
      {dir.file("small"), 0}, {dir.file("large"), EFBIG}, {dir.file("fifo"), EINVAL},
      {"/dev/zero", EINVAL},  {dir.path(), EISDIR},       {dir.file("missing"), ENOENT},
  };
  for (const auto& [path, expected] : cases) {
    // The limit of 10 bytes lets "abc" through and turns the file of 100 bytes into EFBIG, not
    // into a shortened result.
    auto [bytes, why] = sim::readRegularFile(path, 10);
    EXPECT_EQ(why, expected) << path;
    if (expected == 0) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
    }
  }
}

// Each writer appends its own line under the lock: none is lost.
TEST(SafeFile, ConcurrentUpdatesLoseNothing) {
  TempDir dir;
  const std::string path = dir.file("shared");
  std::vector<std::thread> writers;
  for (int i = 0; i < 40; ++i)
    writers.emplace_back([&, i] {
      // The callback gets no bytes while the file does not exist yet, as for the first writer, and
      // returns the complete new content. Reading and writing must happen under one lock, or two
      // writers could start from the same text and one number would be lost.
      int why = sim::updateSharedFile(path, 1 << 20, [&](std::optional<std::vector<std::uint8_t>> bytes) {
        std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : "";
        return std::optional<std::string>(text + std::to_string(i) + "\n");
      });
      EXPECT_EQ(why, 0);
    });
  for (auto& writer : writers) writer.join();
  std::string text = readFile(path);
  std::vector<bool> seen(40);
  std::size_t lines = 0;
  // Lines are counted apart from the numbers seen: 40 lines with all 40 numbers present means each
  // was written exactly once. A garbled line makes stoul() or at() throw.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, ++lines)
    seen.at(std::stoul(text.substr(at, end - at))) = true;
  EXPECT_EQ(lines, 40U);
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(seen[i]) << i;
}

TEST(SafeFile, UpdateThroughASymlinkChangesItsTarget) {
  TempDir dir;
  dir.write("target", "old");
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  int why = sim::updateSharedFile(dir.file("link"), 100, [](auto bytes) {
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "old");
    return std::optional<std::string>("new");
  });
  EXPECT_EQ(why, 0);
  struct stat info {};
  // lstat() looks at the link itself, where stat() would follow it and could not show that the
  // update had replaced the link with a plain file.
  ASSERT_EQ(::lstat(dir.file("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(readFile(dir.file("target")), "new");
}

}  // namespace
