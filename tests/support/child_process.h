// A child process with its standard input and output as pipes, killed on destruction
// with whatever it started (its process group: process_group.h), and so even when this
// process ends first.
//
// The child inherits the parent's environment (DBUS_SESSION_BUS_ADDRESS of a PrivateBus
// included) plus any overrides, or gets exactly the environment given (and the run's
// mark: environment.h). Its standard
// error goes to the parent's, or into a pipe that is read line by line while the child
// runs. Every read and wait() take in whatever either pipe holds, so a chatty child never
// blocks on a full pipe while the test waits on the other one. Not thread-safe: one
// thread drives it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process_group.h"

namespace pelquin::test {

// The path of the executable `name` on PATH, or nothing.
std::optional<std::string> findProgram(const std::string& name);

struct ChildOptions {
  std::vector<std::string> environment;  // NAME=VALUE, over the inherited ones
  bool captureStderr = false;            // standard error into a pipe of its own
  bool inheritEnvironment = true;        // false: `environment` is all the child gets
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

  // Writes `line` and a newline to the child's standard input. Throws std::runtime_error
  // when the input is closed or the child is gone (a broken pipe does not kill the test).
  void writeLine(std::string_view line);
  void closeStdin();
  // The next line of the child's standard output, without its newline (an unterminated
  // last line too); nothing at end of output or when `timeout` passes first.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads lines until one starts with `prefix`, which it returns; nothing on timeout or
  // end of output. Lines before it go into `skipped` when given.
  std::optional<std::string> readLineStartingWith(std::string_view prefix,
                                                  std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                                  std::vector<std::string>* skipped = nullptr);
  // The same two for standard error; nothing at once without captureStderr.
  std::optional<std::string> readStderrLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::optional<std::string> readStderrLineStartingWith(
      std::string_view prefix, std::chrono::milliseconds timeout = std::chrono::seconds(5),
      std::vector<std::string>* skipped = nullptr);

  // Sends signal `number` to the child, unless wait() saw it end.
  void signal(int number);
  // The exit code (or 128 + the signal that ended it); nothing when it is still running
  // after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // What the child wrote to standard output, or (with captureStderr) to standard error,
  // that no read has taken: what has arrived by now, all of it once wait() saw the exit.
  std::string stdoutText();
  std::string stderrText();

private:
  // Our end of one pipe to the child, and what was read from it and not yet taken.
  struct Pipe {
    int fd = -1;
    std::string text;
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() { close(); }
    void close() noexcept;
  };

  std::optional<std::string> readLineFrom(Pipe& pipe, std::chrono::milliseconds timeout);
  std::optional<std::string> readLineStartingWithFrom(Pipe& pipe, std::string_view prefix,
                                                      std::chrono::milliseconds timeout,
                                                      std::vector<std::string>* skipped);
  bool takeIn(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  Pipe stdin_, stdout_, stderr_;
  std::optional<int> status_;  // seen by wait(), which leaves the child to the destructor to reap
  OwnedGroup group_;
};

}  // namespace pelquin::test
