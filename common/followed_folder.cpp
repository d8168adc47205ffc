/*
 * Opening and following share one path, which makes the directory, opens it and proves it with a
 * probe file. Following takes that path again unless the name still gives the held descriptor's
 * device and inode. The ledger's name is kept so that a reopened folder loads the ledger found
 * there.
 */
#include "common/followed_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace sim {

namespace {

std::pair<std::optional<Folder>, std::string> openWritable(const std::string& dir,
                                                           const std::string& ledger) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return {std::nullopt, "cannot be made: " + error.message()};
  if (!std::filesystem::is_directory(dir, error)) return {std::nullopt, "is not a directory"};
  auto [folder, why] = Folder::open(dir, ledger);
  if (!folder) return {std::nullopt, std::string("cannot be opened: ") + std::strerror(why)};
  // The process id keeps two processes apart, as createNew fails with EEXIST on a taken name.
  std::string probe = ".pelquin-probe-" + std::to_string(::getpid());
  if (int failed = folder->createNew(probe, ""); failed != 0)
    return {std::nullopt, std::string("is not writable: ") + std::strerror(failed)};
  ::unlinkat(folder->fd(), probe.c_str(), 0);
  return {std::move(folder), ""};
}

}  // namespace

std::pair<std::optional<FollowedFolder>, std::string> FollowedFolder::open(const std::string& dir,
                                                                           const std::string& ledger) {
  auto [folder, why] = openWritable(dir, ledger);
  if (!folder) return {std::nullopt, why};
  return {FollowedFolder(dir, ledger, std::move(*folder)), ""};
}

std::pair<FollowedFolder::Change, std::string> FollowedFolder::follow() {
  struct stat named {};
  struct stat held {};
  bool missing = ::stat(dir_.c_str(), &named) != 0 && errno == ENOENT;
  // Inode numbers are unique only within one device, so both must match: a mount over the name is
  // another folder.
  if (!missing && ::fstat(folder_.fd(), &held) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino)
    return {Change::same, ""};
  auto [folder, why] = openWritable(dir_, ledger_);
  if (!folder) return {Change::lost, why};
  // Replaced only once the new folder has passed its probe, so a failure leaves the old descriptor
  // and ledger in use.
  folder_ = std::move(*folder);
  return {Change::reopened, missing ? "was removed or renamed away: made again" : "is another folder now"};
}

}  // namespace sim
