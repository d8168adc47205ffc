#include "common/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace sim {

LineReader::LineReader(int fd, OnLine onLine, OnEnd onEnd)
    : fd_(fd), onLine_(std::move(onLine)), onEnd_(std::move(onEnd)), thread_([this] { run(); }) {}

LineReader::~LineReader() { stop(); }

void LineReader::stop() {
  wakeup_.signal();
  if (thread_.joinable()) thread_.join();
}

// Waits for input or the wakeup; a wakeup ends the thread without calling onEnd.
void LineReader::run() {
  LineSplitter lines;
  for (;;) {
    std::array<pollfd, 2> fds{{{fd_, POLLIN, 0}, {wakeup_.fd(), POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) return;
    if (fds[0].revents && !readAvailable(lines)) break;
  }
  lines.finish(onLine_);
  onEnd_();
}

// Reads what is there and passes on every complete line. False at end of input.
bool LineReader::readAvailable(LineSplitter& lines) {
  std::array<char, 4096> buffer;
  ssize_t n = ::read(fd_, buffer.data(), buffer.size());
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  lines.append(buffer.data(), static_cast<std::size_t>(n), onLine_);
  return true;
}

}  // namespace sim
