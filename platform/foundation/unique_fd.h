// For platform pieces only: the owner of a file descriptor.
#pragma once

#include <unistd.h>

#include <utility>

namespace foundation {

// Owns one descriptor and closes it when it goes; movable, never copied. Empty when it
// owns none (a failed open's -1 included).
class UniqueFd {
public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Closes now, leaving the owner empty; whether the close succeeded, which for a file
  // written to says that everything written reached it. False when it owned none.
  bool close() noexcept {
    int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) == 0;
  }

private:
  int fd_ = -1;
};

}  // namespace foundation
