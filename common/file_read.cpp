#include "common/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/fd.h"

namespace sim {

std::pair<std::vector<std::uint8_t>, int> readRegularFile(const std::string& path, std::size_t maxBytes) {
  return readRegularFileAt(AT_FDCWD, path, maxBytes, 0);
}

std::pair<std::vector<std::uint8_t>, int> readRegularFileAt(int dirFd, const std::string& name,
                                                            std::size_t maxBytes, int openFlags) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
  UniqueFd fd{::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | openFlags)};
  if (!fd) return {{}, errno};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {{}, errno};
  if (S_ISDIR(info.st_mode)) return {{}, EISDIR};
  if (!S_ISREG(info.st_mode)) return {{}, EINVAL};
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return {{}, EFBIG};
  // The file may grow while it is read: read at most one byte past the limit to see it.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > maxBytes) return {{}, EFBIG};
      bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
    }
    ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {{}, errno};
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > maxBytes) return {{}, EFBIG};
  bytes.resize(filled);
  return {std::move(bytes), 0};
}

}  // namespace sim
