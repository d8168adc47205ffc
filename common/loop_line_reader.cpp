#include "common/loop_line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace sim {

using corefoundation::MainRunLoop;

LoopLineReader::LoopLineReader(int fd, OnLine onLine, OnEnd onEnd)
    : fd_(fd), onLine_(std::move(onLine)), onEnd_(std::move(onEnd)) {}

std::unique_ptr<LoopLineReader> LoopLineReader::start(int fd, OnLine onLine, OnEnd onEnd) {
  std::unique_ptr<LoopLineReader> reader(new LoopLineReader(fd, std::move(onLine), std::move(onEnd)));
  reader->source_ = MainRunLoop::get().watchReadable(fd, [raw = reader.get()] { raw->readAvailable(); });
  if (!reader->source_) return nullptr;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return nullptr;
  if (!(flags & O_NONBLOCK)) {
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return nullptr;
    reader->savedFlags_ = flags;
  }
  return reader;
}

LoopLineReader::~LoopLineReader() {
  if (savedFlags_ >= 0) ::fcntl(fd_, F_SETFL, savedFlags_);
}

// One read per wake: the loop calls again while more is waiting, so a flood of input
// does not keep the loop's other sources waiting.
void LoopLineReader::readAvailable() {
  std::array<char, 4096> buffer;
  ssize_t n = ::read(fd_, buffer.data(), buffer.size());
  if (n > 0) return lines_.append(buffer.data(), static_cast<std::size_t>(n), onLine_);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  source_ = {};
  lines_.finish(onLine_);
  OnEnd onEnd = std::move(onEnd_);  // the reader may be gone once it returns
  onEnd();
}

}  // namespace sim
