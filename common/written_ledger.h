// Which files in a folder a program wrote, kept in a small file in that folder, so that
// the program started again (after a restart, a reboot) still tells its own files from
// someone else's under the same names.
//
// A file is known by what a writer cannot keep by accident: its inode, size and
// modification time, taken once it is written. A file put in its place (a new inode) or
// changed in place (a new time, most often a new size) is someone else's from then on.
// The device number is left out: the ledger lives beside the files, and some file
// systems number their device anew at each mount. A marker in the file itself would be
// copied with it, and an extended attribute is not kept on every file system.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct WrittenFile {
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;

  static WrittenFile of(const struct stat& info);
  bool operator==(const WrittenFile&) const = default;
};

class WrittenLedger {
public:
  // What `text()` wrote; a line it cannot read is left out (that file is then someone else's).
  static WrittenLedger parse(std::string_view text);
  // The ledger NAME in the folder `dirFd` (none when absent, unreadable or not a regular
  // file), keeping of each name only the file that is there now.
  static WrittenLedger load(int dirFd, const std::string& name);
  std::string text() const;

  bool holds(const std::string& name, const WrittenFile& file) const;
  // NAME is about to be replaced by `next`: until it is, it may still be `current`, so a
  // ledger saved now is right whether or not the replacing happens.
  void expect(const std::string& name, const std::optional<WrittenFile>& current, const WrittenFile& next);
  // NAME is `file` now, and nothing else.
  void settle(const std::string& name, const WrittenFile& file) { names_[name] = {file}; }
  void forget(const std::string& name) { names_.erase(name); }

private:
  std::map<std::string, std::vector<WrittenFile>, std::less<>> names_;
};

}  // namespace sim
