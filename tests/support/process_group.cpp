#include "tests/support/process_group.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "tests/support/spawn_options.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX has the program declare it

namespace pelquin::test {

namespace {

// Holds the group of each "+GROUP" line, lets go of each "-GROUP" line's, and once its
// input ends (this process is gone) kills every group it still holds. One line, named at
// its start, as ps shows it.
constexpr const char* kGuardScript =
    ": pelquin test process guard; "
    "trap '' INT TERM HUP QUIT; "
    "held=' '; "
    "while read -r line; do "
    "g=${line#?}; "
    "case $line in "
    "+*) held=\"$held$g \" ;; "
    "-*) case $held in *\" $g \"*) held=\"${held%% \"$g\" *} ${held#* \"$g\" }\" ;; esac ;; "
    "esac; "
    "done; "
    "for g in $held; do kill -s KILL -- \"-$g\" 2>/dev/null; done";

// The guard of this process, told of each group over a socket whose other end is its
// standard input. Its output goes nowhere: it outlives this process for a moment, and
// must not hold ctest's pipe meanwhile.
class Guard {
public:
  Guard() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(&actions.value, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions.value, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.value, STDOUT_FILENO, STDERR_FILENO);
    // Deaf from its first instruction on: Ctrl-C reaches this process's group, not the
    // guard's, but a signal sent to the guard's own group must not end it either.
    SpawnAttributes attributes({SIGINT, SIGTERM, SIGHUP, SIGQUIT});
    std::string script = kGuardScript;
    std::string argv0 = "sh", dashC = "-c";
    char* argv[] = {argv0.data(), dashC.data(), script.data(), nullptr};
    pid_t pid = -1;
    int r = posix_spawn(&pid, "/bin/sh", &actions.value, &attributes.value, argv, environ);
    ::close(ends[1]);
    if (r != 0) {
      ::close(ends[0]);
      throw std::runtime_error(std::string("cannot start the process guard: ") + std::strerror(r));
    }
    socket_ = ends[0];
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // Locking: takes mutex_, so that threads' lines do not interleave. A guard that is
  // gone is not told; the owners still end their groups.
  void tell(char change, pid_t group) noexcept {
    char line[32];
    int length = std::snprintf(line, sizeof line, "%c%d\n", change, static_cast<int>(group));
    std::lock_guard lock(mutex_);
    for (int sent = 0; sent < length;) {
      ssize_t n = ::send(socket_, line + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      sent += static_cast<int>(n);
    }
  }

private:
  std::mutex mutex_;
  int socket_ = -1;
};

std::atomic<Guard*> running{nullptr};

// Started at first use and never destroyed: the socket stays open until this process
// ends, and its closing then is what the guard waits for.
Guard& guard() {
  static Guard* const started = [] {
    auto* made = new Guard();
    running.store(made);
    return made;
  }();
  return *started;
}

}  // namespace

void OwnedGroup::prepare() { guard(); }

OwnedGroup::OwnedGroup(pid_t leader) : leader_(leader) { guard().tell('+', leader_); }

void OwnedGroup::end() noexcept {
  if (leader_ <= 0) return;
  ::kill(-leader_, SIGKILL);
  if (Guard* g = running.load()) g->tell('-', leader_);
  leader_ = -1;
}

}  // namespace pelquin::test
