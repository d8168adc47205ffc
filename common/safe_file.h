// Every file the programs around the library write or read from a user's folder goes
// through here: settings, covers, overlay files. Nothing is opened through a symlink
// the program did not mean to follow, nothing is written over a file it did not make,
// a file is never seen half written, and a failed write leaves nothing behind.
//
// Each call returns 0 or a positive errno value saying why it failed; none throws.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fd.h"
#include "common/file_read.h"
#include "common/written_ledger.h"

namespace sim {

// A file's bytes in pieces, written one after another: a large piece (a title of
// megabytes) is written from where it is, not copied into one string first.
using FilePieces = std::span<const std::string_view>;

// A folder held open, so that every name below is looked up in that folder and nowhere
// else, even when the path that named it is later changed.
class Folder {
public:
  // Opens DIR (following symlinks in the path: the user named it). Returns the errno.
  // With a `ledger` name, the files replaceOwn writes are recorded in that hidden file
  // in DIR (written_ledger.h), so that a Folder opened later on DIR with the same ledger
  // replaces them too; without, only this object's own are known.
  static std::pair<std::optional<Folder>, int> open(const std::string& dir, const std::string& ledger = "");

  int fd() const { return fd_.get(); }

  // Writes `bytes` to a new file NAME in this folder, which must not exist yet: the
  // bytes go to a hidden temporary file first, which is then linked to NAME (EEXIST
  // when a file, a symlink or anything else holds NAME). On failure nothing is left.
  int createNew(const std::string& name, std::string_view bytes) const;

  // Replaces NAME with a file holding `bytes`, atomically: a reader sees the old file
  // or the new one, never a short or empty one. NAME may be absent, or a regular file
  // this object (or, with the ledger, an earlier one) wrote and nobody changed since;
  // anything else at NAME (a symlink, someone else's file) is left alone and EEXIST
  // returned. The ledger is saved before NAME changes, so that it is right even when
  // the program ends between the two.
  int replaceOwn(const std::string& name, std::string_view bytes);
  int replaceOwn(const std::string& name, FilePieces bytes);

  // Removes NAME if it is a file replaceOwn wrote; ENOENT when it is not.
  int removeOwn(const std::string& name);

  // The file the last failing replaceOwn or removeOwn could not change: NAME, or the
  // ledger's name when saving the ledger failed (a folder at its name, say).
  const std::string& failedName() const { return failedName_; }

private:
  Folder(UniqueFd fd, std::string ledgerName, WrittenLedger ledger)
      : fd_(std::move(fd)), ledgerName_(std::move(ledgerName)), ledger_(std::move(ledger)) {}
  // A new hidden temporary file in this folder holding `bytes`; its name. `forReaders`:
  // paused as write_fault.h says and fsync'd (not the ledger's).
  std::pair<std::string, int> writeTemporary(FilePieces bytes, bool forReaders = true) const;
  int saveLedger() const;

  UniqueFd fd_;
  std::string ledgerName_;  // empty: the ledger is kept in memory only
  WrittenLedger ledger_;
  std::string failedName_;
};

// How a writer waits while another holds a shared file's lock. By default, silently and
// as long as it takes.
struct LockWait {
  std::chrono::milliseconds noticeAfter = std::chrono::milliseconds::max();
  std::function<void()> waiting;  // called once, when it has waited noticeAfter
  std::chrono::milliseconds giveUpAfter = std::chrono::milliseconds::max();  // then ETIMEDOUT
};

// The exclusive flock on "PATH.lock" beside a shared file PATH, held while this lives.
// PATH's symlinks are followed, so that every writer of the target takes the same lock.
class SharedFileLock {
public:
  // The lock file's path for PATH, to name it in a message.
  static std::string lockPath(const std::string& path);
  // Takes it, made when missing but never through a symlink. The errno otherwise: EISDIR
  // or EINVAL when PATH is a folder or no regular file (no lock is made beside it), the
  // lock file's (ELOOP for a symlink there, EISDIR for a folder), or ETIMEDOUT.
  static std::pair<std::optional<SharedFileLock>, int> take(const std::string& path,
                                                            const LockWait& wait = {});

  // The file the lock guards, its symlinks followed.
  const std::string& target() const { return target_; }

private:
  SharedFileLock(UniqueFd fd, std::string target) : fd_(std::move(fd)), target_(std::move(target)) {}
  UniqueFd fd_;
  std::string target_;
};

using SharedFileChange = std::function<std::optional<std::string>(std::optional<std::vector<std::uint8_t>>)>;

// Read, change and write a file that other processes change too, under its lock:
// `change` gets the current bytes (nullopt when there is no file) and returns the new
// bytes, or nullopt to leave the file as it is; they are written to a temporary file
// beside it and renamed into place. A symlink at PATH is followed, so the symlink stays
// and its target changes. Errors from reading (as readRegularFile) or the write;
// `change` may throw, which leaves the file as it was.
int updateSharedFile(const SharedFileLock& lock, std::size_t maxBytes, const SharedFileChange& change);

// The same, taking the lock first (waiting as long as it takes); its errors too.
int updateSharedFile(const std::string& path, std::size_t maxBytes, const SharedFileChange& change);

}  // namespace sim
