/*
 * Starts a program on three pipes and gives each output stream a reader thread. pump() cuts the
 * bytes into lines and queues them under that stream's lock; readLine() takes them from there and
 * pending() only copies them. The streams have separate queues, so the order of lines between them
 * is not kept. wait() stores the exit status in status_, which also keeps signal() from using a
 * reaped pid.
 */
#include "tests/e2e/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace e2e {

namespace {

std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

std::array<int, 2> makePipe() {
  std::array<int, 2> fds;
  // Close-on-exec keeps the test's pipe ends out of the child; with a copy of the write end of its
  // own input, it would never see that input end. The dup2 actions make copies without the flag.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  return fds;
}

// A child killed by SIGKILL (9) gives 137, the same as one that exits with 137.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  auto in = makePipe(), out = makePipe(), err = makePipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  auto args = pointers(argv), envp = pointers(env);
  int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies by now. If the test kept the output write ends open, the readers
  // would never reach the end of the stream.
  for (int fd : {in[0], out[1], err[1]}) ::close(fd);
  if (rc != 0) {
    for (int fd : {in[1], out[0], err[0]}) ::close(fd);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  input_ = in[1];
  outReader_ = std::thread([this, fd = out[0]] { pump(fd, out_); });
  errReader_ = std::thread([this, fd = err[0]] { pump(fd, err_); });
}

ChildProcess::~ChildProcess() {
  closeInput();
  // A zero timeout checks just once, so a child that has not already exited is killed without time
  // to react to its closed input.
  if (!wait(0ms)) {
    signal(SIGKILL);
    wait(5000ms);
  }
  outReader_.join();
  errReader_.join();
}

bool ChildProcess::writeLine(const std::string& line) {
  if (input_ < 0) return false;
  std::string text = line + "\n";
  // The child may be gone: a broken pipe must fail the write, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(input_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void ChildProcess::pump(int fd, Lines& into) {
  // Holds an unfinished line between reads: "ab\ncd" followed by "e\n" gives "ab" and "cde". What
  // is left when the stream ends becomes a last line without a newline.
  std::string pendingText;
  std::array<char, 4096> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pendingText.append(buffer.data(), static_cast<std::size_t>(n));
    std::lock_guard guard(into.lock);
    for (std::size_t end; (end = pendingText.find('\n')) != std::string::npos; pendingText.erase(0, end + 1))
      into.lines.push_back(pendingText.substr(0, end));
    into.changed.notify_all();
  }
  ::close(fd);
  std::lock_guard guard(into.lock);
  if (!pendingText.empty()) into.lines.push_back(pendingText);
  into.ended = true;
  into.changed.notify_all();
}

std::optional<std::string> ChildProcess::readLine(Stream stream, std::chrono::milliseconds timeout) {
  Lines& lines = linesOf(stream);
  std::unique_lock guard(lines.lock);
  // The end of the stream also wakes the wait, so a finished child does not cost the full timeout.
  // Lines queued before the end are still handed out first.
  if (!lines.changed.wait_for(guard, timeout, [&] { return !lines.lines.empty() || lines.ended; }) ||
      lines.lines.empty())
    return std::nullopt;
  std::string line = std::move(lines.lines.front());
  lines.lines.pop_front();
  return line;
}

std::string ChildProcess::pending(Stream stream) {
  Lines& lines = linesOf(stream);
  std::lock_guard guard(lines.lock);
  std::string all;
  for (const auto& line : lines.lines) all += line + "\n";
  return all;
}

void ChildProcess::signal(int number) {
  // Once the child is reaped, the system may give its pid to another process, which must not get
  // the signal.
  if (!status_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // waitpid has no timeout, so it is polled every 5 ms. A failure other than EINTR is stored as -1
  // and ends the wait; later calls return the stored status.
  while (!status_) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) status_ = decode(status);
    else if (r < 0 && errno != EINTR) status_ = -1;
    else if (std::chrono::steady_clock::now() >= deadline) break;
    else std::this_thread::sleep_for(5ms);
  }
  return status_;
}

}  // namespace e2e
