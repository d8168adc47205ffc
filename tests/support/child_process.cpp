/*
 * Runs a child program and talks to it over pipes from a single thread. The constructor makes the
 * pipes, hands the child its ends and spawns it. All output then comes in through takeIn(), which
 * moves what has arrived on either pipe into that pipe's buffer; the line readers cut lines out of
 * those buffers, and wait() keeps filling them while it watches for the exit. wait() only records
 * the status, so the process id stays taken until the destructor has ended the group and reaped
 * the child.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include "tests/support/environment.h"
#include "tests/support/spawn_options.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX has the program declare it

namespace pelquin::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The inherited environment with `overrides` (NAME=VALUE) laid over it.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
  std::map<std::string, std::string> byName;
  // A later entry replaces an earlier one of the same name, so the overrides must be added last.
  // An entry without '=' counts as a name as a whole.
  auto add = [&byName](const std::string& entry) {
    auto eq = entry.find('=');
    byName[entry.substr(0, eq)] = entry;
  };
  for (char** e = environ; *e; ++e) add(*e);
  for (const auto& entry : overrides) add(entry);
  std::vector<std::string> merged;
  for (auto& [name, entry] : byName) merged.push_back(entry);
  return merged;
}

// The pointers lead into `strings`, which must stay alive and unchanged until the spawn is done.
// The null at the end is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Never negative, because poll() takes a negative timeout as no limit at all. Less than a
// millisecond left rounds down to 0.
milliseconds remaining(Clock::time_point deadline) {
  return std::max(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()), milliseconds(0));
}

int pollTimeout(milliseconds timeout) {
  return static_cast<int>(std::min<milliseconds::rep>(timeout.count(), INT_MAX));
}

int exitCode(const siginfo_t& info) {
  // A child ended by SIGKILL, signal 9, gives 137, as a shell reports it.
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

void openPipe(int& readEnd, int& writeEnd) {
  int fds[2];
  // Close-on-exec keeps our ends out of the child. If it inherited the writing end of its own
  // standard input, it would never see that input end.
  if (pipe2(fds, O_CLOEXEC) < 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  readEnd = fds[0];
  writeEnd = fds[1];
}

}  // namespace

std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // The `<=` lets a colon at the end count: "/bin:" gives "/bin" and then an empty part, and an
  // empty part means the current directory.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

void ChildProcess::Pipe::close() noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ChildProcess::ChildProcess(std::vector<std::string> argv, Options options) {
  if (argv.empty()) throw std::invalid_argument("a child process needs a program");
  // If this process kept the writing ends open, its reads would never see the end of the child's
  // output.
  Pipe childIn, childOut, childErr;  // the child's ends: closed here once it has them
  openPipe(childIn.fd, stdin_.fd);
  openPipe(stdout_.fd, childOut.fd);
  if (options.captureStderr) openPipe(stderr_.fd, childErr.fd);
  SpawnActions actions;
  // The copies made by dup2 do not carry the close-on-exec flag, so they alone stay open in the
  // new program.
  posix_spawn_file_actions_adddup2(&actions.value, childIn.fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions.value, childOut.fd, STDOUT_FILENO);
  if (options.captureStderr) posix_spawn_file_actions_adddup2(&actions.value, childErr.fd, STDERR_FILENO);
  SpawnAttributes attributes;
  std::vector<std::string> env = options.inheritEnvironment ? mergedEnvironment(options.environment)
                                                            : withRunMark(std::move(options.environment));
  std::vector<char*> envp = pointers(env);
  std::vector<char*> args = pointers(argv);
  OwnedGroup::prepare();
  int r = posix_spawn(&pid_, args[0], &actions.value, &attributes.value, args.data(), envp.data());
  // posix_spawn returns the error number instead of setting errno.
  if (r != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(r));
  }
  group_ = OwnedGroup(pid_);
}

// The group first, while the child is not yet reaped (wait() leaves it unreaped), so
// that its id can name no other group; what the child started dies with it.
ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  group_.end();
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void ChildProcess::writeLine(std::string_view line) {
  // A child that is gone must fail the write, not end the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  std::string text = std::string(line) + "\n";
  std::size_t done = 0;
  // A write may take only part of the text, so the loop goes on from what was accepted.
  while (done < text.size()) {
    ssize_t n = write(stdin_.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("writing to the child: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

void ChildProcess::closeStdin() { stdin_.close(); }

// Owns: both pipes' buffers. Waits up to `timeout` for either pipe, then reads one chunk
// from each that is ready, closing a pipe at its end; true when anything came or ended.
bool ChildProcess::takeIn(milliseconds timeout) {
  pollfd fds[2];
  Pipe* pipes[2];
  nfds_t count = 0;
  for (Pipe* pipe : {&stdout_, &stderr_}) {
    if (pipe->fd < 0) continue;
    fds[count] = {pipe->fd, POLLIN, 0};
    pipes[count++] = pipe;
  }
  if (count == 0) {
    // With both pipes closed there is nothing to poll; sleeping keeps the loop in wait() from
    // spinning until the child exits.
    std::this_thread::sleep_for(timeout);
    return false;
  }
  if (::poll(fds, count, pollTimeout(timeout)) <= 0) return false;  // EINTR too: the caller comes back
  for (nfds_t i = 0; i < count; ++i) {
    // A hang-up shows here too, even without POLLIN; the read then returns 0 and the pipe is
    // closed.
    if (!fds[i].revents) continue;
    char chunk[16384];
    ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
    if (n > 0)
      pipes[i]->text.append(chunk, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      pipes[i]->close();
  }
  return true;
}

std::optional<std::string> ChildProcess::readLineFrom(Pipe& pipe, milliseconds timeout) {
  auto takeLine = [&pipe]() -> std::optional<std::string> {
    auto nl = pipe.text.find('\n');
    // Text without a newline counts as a line only once the pipe is closed; until then the rest
    // may still come.
    if (nl == std::string::npos && (pipe.fd >= 0 || pipe.text.empty())) return std::nullopt;
    std::string line = pipe.text.substr(0, nl);
    // For an unterminated line `nl` is npos and erases everything. Adding 1 to it would wrap to 0,
    // erase nothing, and return the same line again and again.
    pipe.text.erase(0, nl == std::string::npos ? nl : nl + 1);
    return line;
  };
  auto deadline = Clock::now() + timeout;
  // When the time is up, takeIn() still runs once with no wait, so a timeout of 0 finds a line
  // that has already arrived.
  for (bool last = false; !last;) {
    if (auto line = takeLine()) return line;
    if (pipe.fd < 0) return std::nullopt;
    milliseconds left = remaining(deadline);
    last = left.count() == 0;
    takeIn(left);
  }
  return takeLine();
}

std::optional<std::string> ChildProcess::readLineStartingWithFrom(Pipe& pipe, std::string_view prefix,
                                                                  milliseconds timeout,
                                                                  std::vector<std::string>* skipped) {
  // One deadline covers all the lines, so a child that keeps printing other lines cannot stretch
  // the wait.
  auto deadline = Clock::now() + timeout;
  for (;;) {
    std::optional<std::string> line = readLineFrom(pipe, remaining(deadline));
    if (!line) return std::nullopt;
    if (line->starts_with(prefix)) return line;
    if (skipped) skipped->push_back(*line);
  }
}

std::optional<std::string> ChildProcess::readLine(milliseconds timeout) {
  return readLineFrom(stdout_, timeout);
}

std::optional<std::string> ChildProcess::readLineStartingWith(std::string_view prefix, milliseconds timeout,
                                                              std::vector<std::string>* skipped) {
  return readLineStartingWithFrom(stdout_, prefix, timeout, skipped);
}

std::optional<std::string> ChildProcess::readStderrLine(milliseconds timeout) {
  return readLineFrom(stderr_, timeout);
}

std::optional<std::string> ChildProcess::readStderrLineStartingWith(std::string_view prefix,
                                                                    milliseconds timeout,
                                                                    std::vector<std::string>* skipped) {
  return readLineStartingWithFrom(stderr_, prefix, timeout, skipped);
}

void ChildProcess::signal(int number) {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::wait(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!status_) {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped. With WNOHANG, waitid also returns 0 while the child is
    // running, and then si_pid keeps the 0 it was set to; that is why it is compared.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      status_ = exitCode(info);
      break;
    }
    milliseconds left = remaining(deadline);
    if (left.count() == 0) return std::nullopt;
    // Slices of at most 5 ms, because the exit does not wake the poll when something else still
    // holds the pipes open.
    takeIn(std::min(left, milliseconds(5)));
  }
  // Everything it wrote is in the pipes by now; take it, unless something it started
  // still holds a pipe open.
  while (takeIn(milliseconds(0))) {
  }
  return status_;
}

std::string ChildProcess::stdoutText() {
  // Ends when neither pipe has anything ready. The text is returned without being taken, so a
  // later read or call still gets it.
  while (takeIn(milliseconds(0))) {
  }
  return stdout_.text;
}

std::string ChildProcess::stderrText() {
  while (takeIn(milliseconds(0))) {
  }
  return stderr_.text;
}

}  // namespace pelquin::test
