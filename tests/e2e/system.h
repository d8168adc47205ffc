// The whole system for one test: a private session bus, a HOME of its own, and the
// installed programs of the staging root ($PELQUIN_STAGING_ROOT) started on them.
//
//   SystemTest          fixture: bus, HOME, paths, queue files, settings, posting
//   Service             `pelquinctl listen --json`, read message by message
//   Host                the music app with its event log, driven by command lines
//   ChildProcess        any program, both of its outputs read line by line
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_dir.h"

namespace e2e {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// tests/support's child process as these tests speak of it: the host's event log and
// pelquinctl's "listening on" arrive on standard error, so both outputs are read line
// by line while the child runs; the child gets exactly the environment given.
class ChildProcess {
public:
  enum class Stream { Out, Err };

  // `env` replaces the environment. Throws std::runtime_error when it cannot start.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env)
      : process_(argv, {.environment = env, .captureStderr = true, .inheritEnvironment = false}) {}

  pid_t pid() const noexcept { return process_.pid(); }
  // False once the child's standard input is closed or broken.
  bool writeLine(const std::string& line);
  void closeInput() { process_.closeStdin(); }
  // The next line of that stream, or nothing when none comes within `timeout` (or the
  // stream ended).
  std::optional<std::string> readLine(Stream stream, std::chrono::milliseconds timeout) {
    return stream == Stream::Out ? process_.readLine(timeout) : process_.readStderrLine(timeout);
  }
  // What that stream has brought and no read has taken, for diagnostics.
  std::string pending(Stream stream) {
    return stream == Stream::Out ? process_.stdoutText() : process_.stderrText();
  }
  void signal(int number) { process_.signal(number); }
  // The exit status, 128 + N for a child killed by signal N; nothing if it is still
  // running after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout) { return process_.wait(timeout); }

private:
  pelquin::test::ChildProcess process_;
};

// How long a test waits for anything that should happen, and how long it watches
// for something that should not. Generous for the sanitizer presets.
inline constexpr auto kPatience = 10000ms;
inline constexpr auto kQuietPeriod = 400ms;

// One message the service printed.
struct Message {
  std::string name;  // the part after the service identifier: "registerApp", "nextTrack"
  Json userInfo;

  bool isRegistration() const { return name == "registerApp"; }
  bool announcesNothing() const { return name == "nextTrack" && !userInfo.contains("metadata"); }
  std::string title() const { return userInfo.value("/metadata/title"_json_pointer, std::string()); }
  std::string subtitle() const { return userInfo.value("/metadata/subtitle"_json_pointer, std::string()); }
  // {"width": W, "height": H} of the artwork, null when there is none or it is no PNG.
  Json artworkSize() const;
};

class Service {
public:
  explicit Service(std::unique_ptr<ChildProcess> process) : process_(std::move(process)) {}
  Service(Service&&) = default;
  // Stops it as a user would (SIGTERM), so that its name is free again at once.
  ~Service();
  // The next message; fails the test (and yields nothing) when none comes in time.
  std::optional<Message> next(std::chrono::milliseconds timeout = kPatience);
  // True when no message arrives for `period`.
  bool quietFor(std::chrono::milliseconds period = kQuietPeriod);
  ChildProcess& process() { return *process_; }

private:
  std::unique_ptr<ChildProcess> process_;
};

class Host {
public:
  explicit Host(std::unique_ptr<ChildProcess> process) : process_(std::move(process)) {}
  // Sends one command line; its answer line, or "" when none comes in time.
  std::string command(const std::string& line);
  // The first event from the host's log that `matches`, skipping the ones before it.
  std::optional<Json> event(const std::function<bool(const Json&)>& matches,
                            std::chrono::milliseconds timeout = kPatience);
  std::optional<Json> event(const std::string& kind) {
    return event([&](const Json& e) { return e.value("event", "") == kind; });
  }
  // Asks `queue` until `done` holds for the answer's JSON (the skip command arrives on
  // another road than standard input).
  std::optional<Json> queueWhen(const std::function<bool(const Json&)>& done);
  // Quits; the exit status.
  std::optional<int> quit();
  ChildProcess& process() { return *process_; }

private:
  std::unique_ptr<ChildProcess> process_;
};

class SystemTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path root() const { return root_; }
  std::filesystem::path hostBinary() const;
  std::filesystem::path pelquinctl() const;
  // The sample covers drawn at build time: cover-1.png …
  std::filesystem::path cover(int n) const;
  // The test's own folder: its HOME is work() / "home".
  std::filesystem::path work() const { return work_->path(); }
  std::vector<std::string> environment() const;
  // The same without the bus: what the bus's daemon runs with.
  std::vector<std::string> environmentWithoutBus() const;
  // How the test's bus is made, asked once work() exists: a test may give it service
  // folders (and first install what they hold there).
  virtual pelquin::test::PrivateBus::Options busOptions() { return {}; }

  // Track i of a queue: title "Track i", album artist "Artist i", cover (i % 5) + 1.
  static Json track(int i, int fetchDelayMs = 0);
  // Writes a queue file of `tracks` in the test's folder; its path.
  std::filesystem::path writeQueue(const std::vector<Json>& tracks, int current = 0);

  // `pelquinctl listen --json` with `extra`, its environment the test's and `env`, once it
  // says it listens.
  Service startService(std::vector<std::string> extra = {}, const std::vector<std::string>& env = {});
  Host startHost(const std::filesystem::path& queue, std::vector<std::string> extra = {},
                 const std::optional<std::filesystem::path>& binary = std::nullopt);
  // Runs pelquinctl with `args` to its end; its exit status and both outputs.
  struct Run {
    int status;
    std::string out, err;
  };
  Run pelquinctlRun(const std::vector<std::string>& args, std::vector<std::string> env = {});
  void post(const std::string& verb);  // skip or refresh, which must succeed
  pelquin::test::PrivateBus& bus() { return *bus_; }

private:
  std::filesystem::path root_;
  std::unique_ptr<pelquin::test::TempDir> work_;
  std::unique_ptr<pelquin::test::PrivateBus> bus_;
};

// The message expected next: one announcing `title`, with 60x60 PNG artwork.
void expectAnnouncement(const std::optional<Message>& message, const std::string& title);
// The same for whichever track a host whose tracks play by themselves has next by the
// time its artwork comes: a loaded machine may be a track or more further on.
void expectSomeAnnouncement(const std::optional<Message>& message);

}  // namespace e2e
