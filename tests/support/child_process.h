// A child process with its standard input and output as pipes, killed on destruction.
//
// The child inherits the parent's environment (DBUS_SESSION_BUS_ADDRESS of a PrivateBus
// included) plus any overrides. Its standard error goes to the parent's, or into a pipe
// that stderrText() reads once the child has exited.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelquin::test {

// The path of the executable `name` on PATH, or nothing.
std::optional<std::string> findProgram(const std::string& name);

struct ChildOptions {
  std::vector<std::string> environment;  // NAME=VALUE, over the inherited ones
  bool captureStderr = false;
};

class ChildProcess {
public:
  using Options = ChildOptions;

  // Starts argv[0] (a path) with argv. Throws std::runtime_error when it cannot start.
  explicit ChildProcess(std::vector<std::string> argv, Options options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const noexcept { return pid_; }

  // Writes `line` and a newline to the child's standard input.
  void writeLine(std::string_view line);
  void closeStdin();
  // The next line of the child's standard output, without its newline; nothing at end of
  // output or when `timeout` passes first.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads lines until one starts with `prefix`, which it returns; nothing on timeout or
  // end of output. Lines before it go into `skipped` when given.
  std::optional<std::string> readLineStartingWith(std::string_view prefix,
                                                  std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                                  std::vector<std::string>* skipped = nullptr);

  // The exit code (or 128 + the signal that ended it); nothing when it is still running
  // after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // What the child wrote to standard error; with captureStderr, after wait().
  const std::string& stderrText() const noexcept { return stderr_; }

private:
  void drainStderr();

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderrPipe_ = -1;
  std::string buffer_;
  std::string stderr_;
  std::optional<int> status_;
};

}  // namespace pelquin::test
