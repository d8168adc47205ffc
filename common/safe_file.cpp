#include "common/safe_file.h"
#include "common/write_fault.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <random>
#include <thread>

namespace sim {

namespace {

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int writeAll(int fd, FilePieces pieces) {
  for (std::string_view piece : pieces)
    if (int why = writeAll(fd, piece); why != 0) return why;
  return 0;
}

// Halfway through the bytes of all the pieces, however they are cut.
int writePaused(int fd, FilePieces pieces) {
  auto pause = writePause();
  if (pause.count() == 0) return writeAll(fd, pieces);
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  std::size_t before = total / 2;
  for (std::string_view piece : pieces) {
    std::size_t first = std::min(before, piece.size());
    if (int why = writeAll(fd, piece.substr(0, first)); why != 0) return why;
    before -= first;
    if (before == 0 && pause.count() != 0) {
      std::this_thread::sleep_for(pause);
      pause = std::chrono::microseconds(0);
    }
    if (int why = writeAll(fd, piece.substr(first)); why != 0) return why;
  }
  return 0;
}

std::string temporaryName() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return ".pelquin-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000000000ULL) +
         ".tmp";
}

// A new temporary file in `dirFd`, named by `name`, holding `bytes`; `mode` its
// permissions. Removed again on failure. `forReaders`: a file that others read, written
// as write_fault.h says and fsync'd; otherwise (the ledger, which only a later listener
// reads back after this one ended or crashed) neither.
int writeTemporaryAt(int dirFd, const std::string& name, FilePieces bytes, mode_t mode,
                     bool forReaders = true) {
  UniqueFd fd{::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
  if (!fd) return errno;
  int why = forReaders ? writePaused(fd.get(), bytes) : writeAll(fd.get(), bytes);
  if (why == 0 && ::fchmod(fd.get(), mode) != 0) why = errno;
  if (why == 0 && forReaders && ::fsync(fd.get()) != 0) why = errno;
  if (why != 0) ::unlinkat(dirFd, name.c_str(), 0);
  return why;
}

std::pair<std::string, std::string> splitPath(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Where a chain of symlinks at `path` ends, even when its last target does not exist yet:
// that is the file to change, so that the symlinks stay.
std::string followSymlinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    std::array<char, PATH_MAX> target{};
    ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (length < 0) return path;
    std::string next(target.data(), static_cast<std::size_t>(length));
    if (next.front() != '/') next = splitPath(path).first.append("/").append(next);
    path = std::move(next);
  }
  return path;
}

// An exclusive flock on `fd`, waited for as `wait` says. Without a deadline or a notice
// the kernel's own wait; with one, tries every few milliseconds, as flock has no timeout.
int lockWaiting(int fd, const LockWait& wait) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kForever = std::chrono::milliseconds::max();
  bool patient = wait.giveUpAfter == kForever && (wait.noticeAfter == kForever || !wait.waiting);
  auto started = Clock::now();
  bool noticed = false;
  while (::flock(fd, patient ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    auto waited = Clock::now() - started;
    if (waited >= wait.giveUpAfter) return ETIMEDOUT;
    if (!noticed && waited >= wait.noticeAfter && wait.waiting) {
      noticed = true;
      wait.waiting();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

}  // namespace

std::pair<std::optional<Folder>, int> Folder::open(const std::string& dir, const std::string& ledger) {
  UniqueFd fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!fd) return {std::nullopt, errno};
  WrittenLedger written = ledger.empty() ? WrittenLedger{} : WrittenLedger::load(fd.get(), ledger);
  return {Folder(std::move(fd), ledger, std::move(written)), 0};
}

std::pair<std::string, int> Folder::writeTemporary(FilePieces bytes, bool forReaders) const {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = temporaryName();
    int why = writeTemporaryAt(fd_.get(), name, bytes, 0644, forReaders);
    if (why != EEXIST) return {name, why};
  }
  return {"", EEXIST};
}

int Folder::saveLedger() const {
  if (ledgerName_.empty()) return 0;
  std::string text = ledger_.text();
  std::string_view piece = text;
  auto [temporary, why] = writeTemporary({&piece, 1}, false);
  if (why != 0) return why;
  if (::renameat(fd_.get(), temporary.c_str(), fd_.get(), ledgerName_.c_str()) != 0) {
    why = errno;
    ::unlinkat(fd_.get(), temporary.c_str(), 0);
  }
  return why;
}

int Folder::createNew(const std::string& name, std::string_view bytes) const {
  auto [temporary, why] = writeTemporary({&bytes, 1});
  if (why != 0) return why;
  // link() never replaces: whatever holds NAME (even a dangling symlink) makes it fail.
  if (::linkat(fd_.get(), temporary.c_str(), fd_.get(), name.c_str(), 0) != 0) why = errno;
  ::unlinkat(fd_.get(), temporary.c_str(), 0);
  return why;
}

int Folder::replaceOwn(const std::string& name, std::string_view bytes) {
  return replaceOwn(name, {&bytes, 1});
}

int Folder::replaceOwn(const std::string& name, FilePieces bytes) {
  failedName_ = name;
  // A ledger line ends at a newline.
  if (name.find('\n') != std::string::npos || name == ledgerName_) return EINVAL;
  std::optional<WrittenFile> current;
  struct stat held {};
  if (::fstatat(fd_.get(), name.c_str(), &held, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(held.st_mode) || !ledger_.holds(name, WrittenFile::of(held))) return EEXIST;
    current = WrittenFile::of(held);
  } else if (errno != ENOENT) {
    return errno;
  }
  auto [temporary, why] = writeTemporary(bytes);
  if (why != 0) return why;
  struct stat written {};
  if (::fstatat(fd_.get(), temporary.c_str(), &written, AT_SYMLINK_NOFOLLOW) != 0) why = errno;
  if (why == 0) {
    ledger_.expect(name, current, WrittenFile::of(written));
    why = saveLedger();
    if (why != 0) failedName_ = ledgerName_;
  }
  if (why == 0 && ::renameat(fd_.get(), temporary.c_str(), fd_.get(), name.c_str()) != 0) why = errno;
  if (why != 0) {
    ::unlinkat(fd_.get(), temporary.c_str(), 0);
    return why;
  }
  ledger_.settle(name, WrittenFile::of(written));
  return 0;
}

int Folder::removeOwn(const std::string& name) {
  failedName_ = name;
  struct stat held {};
  if (::fstatat(fd_.get(), name.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISREG(held.st_mode) || !ledger_.holds(name, WrittenFile::of(held))) return ENOENT;
  if (::unlinkat(fd_.get(), name.c_str(), 0) != 0) return errno;
  ledger_.forget(name);
  int why = saveLedger();
  if (why != 0) failedName_ = ledgerName_;
  return why;
}

std::string SharedFileLock::lockPath(const std::string& path) { return followSymlinks(path) + ".lock"; }

std::pair<std::optional<SharedFileLock>, int> SharedFileLock::take(const std::string& path,
                                                                   const LockWait& wait) {
  std::string target = followSymlinks(path);
  // What is no regular file is refused before a lock is made beside it: a symlink to
  // /dev/zero would otherwise leave /dev/zero.lock behind (for root, who may make it).
  if (struct stat found{}; ::stat(target.c_str(), &found) == 0 && !S_ISREG(found.st_mode))
    return {std::nullopt, S_ISDIR(found.st_mode) ? EISDIR : EINVAL};
  // A lock file beside it, not the file itself: the rename replaces the file's inode, so
  // a writer waiting on the old one would go on with what it read before.
  UniqueFd fd{::open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644)};
  if (!fd) return {std::nullopt, errno};
  if (int why = lockWaiting(fd.get(), wait); why != 0) return {std::nullopt, why};
  return {SharedFileLock(std::move(fd), std::move(target)), 0};
}

int updateSharedFile(const std::string& path, std::size_t maxBytes, const SharedFileChange& change) {
  auto [lock, why] = SharedFileLock::take(path);
  return lock ? updateSharedFile(*lock, maxBytes, change) : why;
}

int updateSharedFile(const SharedFileLock& lock, std::size_t maxBytes, const SharedFileChange& change) {
  const std::string& target = lock.target();
  auto [dir, name] = splitPath(target);
  std::optional<std::vector<std::uint8_t>> current;
  mode_t mode = 0644;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    auto [bytes, why] = readRegularFile(target, maxBytes);
    if (why != 0) return why;
    current = std::move(bytes);
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    return errno;
  }
  std::optional<std::string> next = change(std::move(current));
  if (!next) return 0;

  UniqueFd dirFd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!dirFd) return errno;
  std::string temporary = "." + name + "." + temporaryName();
  std::string_view bytes = *next;
  if (int why = writeTemporaryAt(dirFd.get(), temporary, {&bytes, 1}, mode); why != 0) return why;
  if (::renameat(dirFd.get(), temporary.c_str(), dirFd.get(), name.c_str()) != 0) {
    int why = errno;
    ::unlinkat(dirFd.get(), temporary.c_str(), 0);
    return why;
  }
  ::fsync(dirFd.get());
  return 0;
}

}  // namespace sim
