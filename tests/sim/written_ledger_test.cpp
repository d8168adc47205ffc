// The ledger of the files a listener wrote: what it reads back of its own text, and
// which files it still takes as the listener's once others have had the folder.
#include "common/written_ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/fd.h"
#include "tests/support/temp_dir.h"

namespace {

using pelquin::test::TempDir;

// lstat describes a symlink itself and not what it points to, so a link put in place of a file
// gets an identity of its own.
sim::WrittenFile identityOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return sim::WrittenFile::of(info);
}

TEST(WrittenLedger, ParseKeepsTheLinesItWroteAndLeavesOutTheRest) {
  const sim::WrittenFile file{12, 34, 56};
  struct Case {
    const char* what;
    std::string text;
    std::string name;
    bool held;
  };
  // A line is three numbers and then the name, which runs to the newline and may contain spaces. A
  // last line without its newline is dropped even though it looks whole, since nothing shows that
  // the name was not cut.
  const Case cases[] = {
      {"a line it wrote", "12 34 56 a.json\n", "a.json", true},
      {"a name with spaces", "12 34 56 my title.txt\n", "my title.txt", true},
      {"the last line cut short", "12 34 56 a.json", "a.json", false},
      {"a number that is not one", "12 3x4 56 a.json\n", "a.json", false},
      {"no name", "12 34 56 \n", "", false},
      {"a comment", "# 12 34 56 a.json\n", "a.json", false},
      {"another identity", "12 34 57 a.json\n", "a.json", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sim::WrittenLedger::parse(c.text).holds(c.name, file), c.held) << c.what;
}

TEST(WrittenLedger, RoundTripsThroughItsText) {
  sim::WrittenLedger ledger;
  // expect() takes two identities for one name, and both must survive the text, as the checks
  // below show; settle() records one.
  ledger.expect("a b.txt", sim::WrittenFile{1, 2, 3}, sim::WrittenFile{4, 5, 6});
  ledger.settle("c.png", sim::WrittenFile{7, 8, 9});
  sim::WrittenLedger read = sim::WrittenLedger::parse(ledger.text());
  EXPECT_TRUE(read.holds("a b.txt", sim::WrittenFile{1, 2, 3}));
  EXPECT_TRUE(read.holds("a b.txt", sim::WrittenFile{4, 5, 6}));
  EXPECT_TRUE(read.holds("c.png", sim::WrittenFile{7, 8, 9}));
  EXPECT_FALSE(read.holds("c.png", sim::WrittenFile{1, 2, 3}));
}

// What someone else does to a file between two listeners decides whether the later one
// still takes it as its own.
TEST(WrittenLedger, LoadKeepsOnlyTheFilesNobodyChangedSince) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;
    bool kept;
  };
  const Case cases[] = {
      {"left as it was", [](const TempDir&) {}, true},
      {"replaced by a new file",
       [](const TempDir& d) {
         // A file system may give the freed inode number to the new file at once, so that number
         // alone might not tell the two apart.
         std::filesystem::remove(d.file("f"));
         d.write("f", "written again");
       },
       false},
      {"changed in place",
       [](const TempDir& d) {
         // Appending keeps the same inode, so the identity must also hold something that a write
         // changes.
         sim::UniqueFd fd{::open(d.file("f").c_str(), O_WRONLY | O_APPEND)};
         ASSERT_EQ(::write(fd.get(), "!", 1), 1);
       },
       false},
      {"replaced by a symlink",
       [](const TempDir& d) {
         std::filesystem::remove(d.file("f"));
         // The target does not exist, but lstat still succeeds on the link, so this case does
         // reach holds().
         std::filesystem::create_symlink(d.file("elsewhere"), d.file("f"));
       },
       false},
      {"replaced by a folder",
       [](const TempDir& d) {
         std::filesystem::remove(d.file("f"));
         std::filesystem::create_directory(d.file("f"));
       },
       false},
      {"removed", [](const TempDir& d) { std::filesystem::remove(d.file("f")); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("f", "written");
    sim::WrittenLedger ledger;
    // The identity is taken after the write and saved before the change, so the ledger describes
    // the file as the listener left it.
    ledger.settle("f", identityOf(dir.file("f")));
    dir.write(".ledger", ledger.text());
    c.change(dir);
    sim::UniqueFd dirFd{::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY)};
    sim::WrittenLedger loaded = sim::WrittenLedger::load(dirFd.get(), ".ledger");
    struct stat now {};
    bool present = ::lstat(dir.file("f").c_str(), &now) == 0;
    // For the removed file lstat fails and `now` stays zeroed; `present` keeps that from being
    // looked up. In the other cases the identity is the one the file has after the change, so an
    // entry dropped by load() and one that no longer matches both count as not kept.
    EXPECT_EQ(present && loaded.holds("f", sim::WrittenFile::of(now)), c.kept);
  }
}

}  // namespace
