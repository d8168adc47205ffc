#include "desktop/output/stdout_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "desktop/sink/listen_warning.h"

namespace ctl {

namespace {

// Pieces one writev takes: a backlog of short lines goes out in few calls, and one call
// never holds the loop for long.
constexpr int kPiecesAtOnce = 64;

std::string linesWere(std::size_t n) { return n == 1 ? "1 line was" : std::to_string(n) + " lines were"; }

// A descriptor of the writer's own for the pipe or terminal `fd` writes to, opened
// non-blocking: the flag then stays off the open file that `fd` shares with others (the
// shell's terminal, the other writers of a pipe). Empty when none can be had.
sim::UniqueFd reopenNonBlocking(int fd, const struct stat& st) {
  if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) return {};
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  return sim::UniqueFd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

}  // namespace

// A socket (a journal stream, which standard error often shares) cannot be opened again,
// and O_NONBLOCK on it would reach every other writer of it: each send is told not to
// wait instead (MSG_DONTWAIT), which changes nothing for anyone else.
StdoutWriter::StdoutWriter(int fd, sd_event* loop) : fd_(fd) {
  struct stat st {};
  // A file or a disk takes what is written without a reader to wait for.
  if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return;
  socket_ = S_ISSOCK(st.st_mode);
  own_ = reopenNonBlocking(fd, st);
  if (own_) fd_ = own_.get();
  // Anything else (a pipe that cannot be opened again) is written at once, waiting as it must.
  if (!own_ && !socket_) return;
  watch(loop);
  if (source_) return;
  // epoll refuses it (/dev/null): it never blocks either.
  own_ = {};
  fd_ = fd;
}

StdoutWriter::~StdoutWriter() = default;

void StdoutWriter::watch(sd_event* loop) {
  sd_event_source* raw = nullptr;
  if (sd_event_add_io(loop, &raw, fd_, EPOLLOUT, onWritable, this) < 0) return;
  source_.reset(raw);
  if (sd_event_source_set_enabled(raw, SD_EVENT_OFF) < 0) source_.reset();
}

int StdoutWriter::onWritable(sd_event_source*, int, std::uint32_t, void* self) {
  static_cast<StdoutWriter*>(self)->writeWaiting();
  return 0;
}

void StdoutWriter::writeLine(std::string_view line) {
  if (broken_) return;
  if (!source_) return writeAtOnce(line);
  bool wasEmpty = backlog_.empty();
  switch (backlog_.offer(line)) {
    case LineBacklog::Offer::Taken:
      // A reader that keeps up gets the line now; otherwise it waits behind the others.
      if (wasEmpty) writeWaiting();
      return;
    case LineBacklog::Offer::DropStarted:
      listenWarning("standard output is not being read: new lines are dropped while " +
                    std::to_string(kStdoutBacklogBytes >> 20) + " MiB wait for it");
      return;
    case LineBacklog::Offer::Dropped: return;
  }
}

// One writev a call: the loop calls again while the descriptor stays writable, and its
// other sources (the bus, the signals) get their turn in between.
void StdoutWriter::writeWaiting() {
  std::array<iovec, kPiecesAtOnce> pieces{};
  int n = backlog_.gather(pieces.data(), kPiecesAtOnce);
  ssize_t written = 0;
  if (n > 0 && socket_) {
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = static_cast<std::size_t>(n);
    written = ::sendmsg(fd_, &message, MSG_DONTWAIT);
  } else if (n > 0) {
    written = ::writev(fd_, pieces.data(), n);
  }
  if (written < 0 && errno != EAGAIN && errno != EINTR) return broken(errno);
  std::size_t dropped = written > 0 ? backlog_.written(static_cast<std::size_t>(written)) : 0;
  if (dropped > 0) listenWarning("standard output is being read again; " + linesWere(dropped) + " dropped");
  sd_event_source_set_enabled(source_.get(), backlog_.empty() ? SD_EVENT_OFF : SD_EVENT_ON);
}

// The line and its newline as they are: a line may be tens of megabytes, not to be copied.
void StdoutWriter::writeAtOnce(std::string_view line) {
  static constexpr char kNewline = '\n';
  std::size_t total = line.size() + 1;
  for (std::size_t done = 0; done < total;) {
    std::array<iovec, 2> pieces{};
    int count = 0;
    if (done < line.size()) pieces[count++] = {const_cast<char*>(line.data() + done), line.size() - done};
    pieces[count++] = {const_cast<char*>(&kNewline), 1};
    ssize_t n = ::writev(fd_, pieces.data(), count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return broken(errno);
    done += static_cast<std::size_t>(n);
  }
}

void StdoutWriter::broken(int error) {
  broken_ = true;
  backlog_.abandon();
  source_.reset();
  listenWarning(std::string("standard output: ") + std::strerror(error) +
                " (its lines are dropped; listening goes on)");
}

void StdoutWriter::finish(std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (source_ && !backlog_.empty()) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) break;
    pollfd out{fd_, POLLOUT, 0};
    int ready = ::poll(&out, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) writeWaiting();
  }
  if (std::size_t lost = backlog_.abandon(); lost > 0)
    listenWarning(linesWere(lost) + " dropped: standard output was not read");
}

}  // namespace ctl
