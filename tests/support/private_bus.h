// A private session bus: a dbus-daemon of the test's (or the benchmark's) own, on a
// socket in a temporary directory, never the machine's bus. While it lives,
// DBUS_SESSION_BUS_ADDRESS names it, for this process and every child it starts. The
// daemon and the services it starts are a process group, ended with the bus.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/process_group.h"
#include "tests/support/temp_dir.h"

namespace pelquin::test {

struct PrivateBusOptions {
  // Folders of session service files, whose services the daemon starts for a message to
  // their name; with none, nothing is started.
  std::vector<std::string> serviceDirs;
  // The daemon's environment (NAME=VALUE), which the services it starts inherit; nothing:
  // this process's.
  std::optional<std::vector<std::string>> environment;
  // A user besides the daemon's own who may connect (a player that refuses to run as
  // root); the socket's folder is opened to others for it.
  std::optional<std::string> alsoAdmit{};
};

class PrivateBus {
public:
  using Options = PrivateBusOptions;

  // The dbus-daemon found on PATH, or nothing.
  static std::optional<std::string> daemonPath();

  // Starts the daemon and waits until it listens; then sets DBUS_SESSION_BUS_ADDRESS
  // (restored on destruction). Throws std::runtime_error when it cannot start.
  PrivateBus() : PrivateBus(Options{}) {}
  explicit PrivateBus(const Options& options);
  // Ends the daemon and the services it started.
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const noexcept { return address_; }
  pid_t pid() const noexcept { return pid_; }
  // An address in the same directory where no bus listens.
  std::string absentAddress() const;

  // SIGSTOP / SIGCONT: the daemon stops answering but its socket stays.
  void pause();
  void resume();
  // Ends the daemon and the services it started now: the bus is gone.
  void kill();

private:
  TempDir dir_;
  std::string address_;
  pid_t pid_ = -1;
  OwnedGroup group_;
  bool paused_ = false;
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace pelquin::test
