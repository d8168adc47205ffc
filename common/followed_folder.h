// A folder a user named (--write-dir, --artwork-dir), followed by its name: what the
// name means is what is written to, so a folder removed and made again, or renamed away,
// is not written into unseen. Made when missing and proven writable when opened.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "common/safe_file.h"

namespace sim {

class FollowedFolder {
public:
  // Makes DIR when missing, opens it (`ledger` as Folder::open) and writes a probe file
  // there: root writes where the permission bits say no, and a read-only mount or an
  // immutable folder refuses even root, so only a write shows it. On failure, why, as
  // the end of a line naming DIR ("is not a directory", "is not writable: ...").
  static std::pair<std::optional<FollowedFolder>, std::string> open(const std::string& dir,
                                                                    const std::string& ledger = "");

  // What `follow` found.
  enum class Change {
    same,      // DIR is still the folder held
    reopened,  // DIR was removed, renamed away or replaced: the folder it names now is held
    lost,      // DIR names no folder that can be made, opened or written; the old is kept
  };
  // Checks that DIR still names the folder held (a stat of each: cheap enough before
  // every write) and, when not, opens what it names now, made again when missing.
  // `why` says what became of it for any change but `same`.
  std::pair<Change, std::string> follow();

  Folder& folder() { return folder_; }
  const std::string& dir() const { return dir_; }

private:
  FollowedFolder(std::string dir, std::string ledger, Folder folder)
      : dir_(std::move(dir)), ledger_(std::move(ledger)), folder_(std::move(folder)) {}

  std::string dir_;
  std::string ledger_;
  Folder folder_;
};

}  // namespace sim
