// Reading a small file from a user's folder or a path outside input names: a regular
// file only, bounded, never waiting on a FIFO or a device. Returns 0 or a positive errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// The bytes of a regular file no larger than `maxBytes`, read without blocking: a FIFO,
// a device, a directory or a larger file is refused without reading it.
// Errors: ENOENT, EACCES (from open), EISDIR, EINVAL (not a regular file), EFBIG.
std::pair<std::vector<std::uint8_t>, int> readRegularFile(const std::string& path, std::size_t maxBytes);
// The same for NAME in the folder `dirFd`, opened with `openFlags` besides (O_NOFOLLOW).
std::pair<std::vector<std::uint8_t>, int> readRegularFileAt(int dirFd, const std::string& name,
                                                            std::size_t maxBytes, int openFlags);

}  // namespace sim
