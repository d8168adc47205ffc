/*
 * Blocks the two stop signals, so that they stay pending for a signalfd, and hands each one read
 * there to the callback on the watcher's thread. That thread sleeps in poll() on the signalfd and
 * on an eventfd, which the destructor signals to end it before joining.
 */
#include "common/signal_watcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

int blockedSignalFd() {
  sigset_t set = stopSignals();
  // Blocked before the signalfd is made: an unblocked signal would still take its default action
  // and end the process.
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0)
    throw std::runtime_error(std::string("pthread_sigmask: ") + std::strerror(rc));
  int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
  return fd;
}

}  // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)), signals_(blockedSignalFd()), thread_([this] { run(); }) {}

SignalWatcher::~SignalWatcher() {
  wakeup_.signal();
  thread_.join();
}

void SignalWatcher::run() {
  for (;;) {
    std::array<pollfd, 2> fds{{{signals_.get(), POLLIN, 0}, {wakeup_.fd(), POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked first, so a signal arriving together with the destructor's wake-up is not passed on.
    if (fds[1].revents) return;
    signalfd_siginfo info;
    if (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      onSignal_(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace sim
