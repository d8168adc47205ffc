// A child process with pipes on its standard streams, for tests that drive programs.
//
// Unlike tests/support's child process, it reads standard error line by line while the
// child runs: the host's event log and pelquinctl's "listening on" arrive there. A
// thread per stream reads into lines, so a chatty child never blocks on a full pipe
// while the test waits on the other stream. The child gets exactly the environment
// given. The destructor kills the child if it still runs and reaps it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

class ChildProcess {
public:
  enum class Stream { Out, Err };

  // `env` replaces the environment. Throws std::runtime_error when it cannot start.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const noexcept { return pid_; }
  // False once the child's standard input is closed or broken.
  bool writeLine(const std::string& line);
  void closeInput();
  // The next line of that stream, or nothing when none comes within `timeout` (or the
  // stream ended).
  std::optional<std::string> readLine(Stream stream, std::chrono::milliseconds timeout);
  // Every line of that stream read so far and not yet taken, for diagnostics.
  std::string pending(Stream stream);
  void signal(int number);
  // The exit status, 128 + N for a child killed by signal N; nothing if it is still
  // running after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);

private:
  struct Lines {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> lines;  // lock
    bool ended = false;             // lock
  };
  void pump(int fd, Lines& into);
  Lines& linesOf(Stream stream) { return stream == Stream::Out ? out_ : err_; }

  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> status_;
  Lines out_, err_;
  std::thread outReader_, errReader_;
};

}  // namespace e2e
