// pelquinctl listen whose standard output nobody reads, or reads late, or stops reading
// for good: the bus is still served, a signal still ends it at once, and what could not
// be printed is said on standard error, never lost without a word.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "tests/e2e/bus_client.h"
#include "tests/e2e/system.h"

namespace e2e {
namespace {

// More than the listener keeps waiting for its output plus what a pipe holds: 12 lines of
// a megabyte each.
constexpr int kFloodLines = 12;
constexpr std::size_t kLineBytes = 1u << 20;
// A signal ends it within a second of flushing and its usual teardown.
constexpr auto kSignalBound = 3000ms * kSlowerBy;

constexpr const char* kDropping = "pelquinctl: listen: standard output is not being read";

// A title of kLineBytes that starts with its number, "7:", so a reader can tell the order.
std::string floodTitle(int i) {
  std::string title = std::to_string(i) + ":";
  title.resize(kLineBytes, 'x');
  return title;
}

// A FIFO whose reading end the test holds open without reading, so that the listener's
// writes fill it; readable later, or closed to leave the writer without a reader.
class UnreadFifo {
public:
  explicit UnreadFifo(const std::filesystem::path& path) : path_(path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the FIFO for reading");
  }
  ~UnreadFifo() { closeReader(); }
  UnreadFifo(const UnreadFifo&) = delete;
  UnreadFifo& operator=(const UnreadFifo&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void closeReader() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Reads complete lines until none arrives for `quiet`.
  std::vector<std::string> readLines(std::chrono::milliseconds quiet) {
    std::vector<std::string> lines;
    std::string buffer(1 << 16, '\0');
    pollfd in{fd_, POLLIN, 0};
    while (::poll(&in, 1, static_cast<int>(quiet.count())) > 0) {
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n <= 0) break;
      pending_.append(buffer.data(), static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1))
        lines.push_back(pending_.substr(0, end));
    }
    return lines;
  }

private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::string pending_;
};

class UnreadOutput : public SystemTest {
protected:
  // pelquinctl listen with `args`, its standard output the FIFO, once it listens; with
  // SIGPIPE ignored when asked, as systemd starts a unit.
  void SetUp() override {
    SystemTest::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) fifo_ = std::make_unique<UnreadFifo>(work() / "out");
  }
  void TearDown() override {
    fifo_.reset();
    SystemTest::TearDown();
  }

  // With `stderrToo`, standard error is the same FIFO (2>&1).
  std::unique_ptr<ChildProcess> startListener(const std::vector<std::string>& args,
                                              bool ignoreSigpipe = false, bool stderrToo = false) {
    std::string command = ignoreSigpipe ? "trap '' PIPE; exec \"$0\" listen" : "exec \"$0\" listen";
    for (const auto& arg : args) command += " '" + arg + "'";
    command += stderrToo ? " > \"$1\" 2>&1" : " > \"$1\"";
    auto process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", command, pelquinctl().string(), fifo_->path().string()},
        environment());
    std::vector<std::string> first = stderrToo ? fifo_->readLines(kQuietPeriod) : std::vector<std::string>{};
    EXPECT_EQ(stderrToo ? (first.empty() ? "" : first.front())
                        : process->readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
              "listening on " PELQUIN_SERVICE_ID);
    return process;
  }
  // Sends the flood; true once the listener has taken every message of it.
  bool flood(BusClient& client) {
    for (int i = 0; i < kFloodLines; ++i) client.sendTitle("com.example.flood", floodTitle(i));
    return client.registrationTaken("com.example.after");
  }
  std::string readErr(ChildProcess& process) {
    return process.readLine(ChildProcess::Stream::Err, kPatience).value_or("(no line)");
  }

  std::unique_ptr<UnreadFifo> fifo_;
};

TEST_F(UnreadOutput, ABusCallIsAnsweredAndASignalEndsItWithStatusZeroInEveryOutput) {
  const std::vector<std::string> outputs[] = {{}, {"--json"}, {"--format", "{{title}}"}};
  for (const auto& output : outputs) {
    SCOPED_TRACE(testing::PrintToString(output));
    auto listener = startListener(output);
    BusClient client(bus().address());
    ASSERT_TRUE(flood(client)) << "the listener stopped taking messages";
    EXPECT_EQ(readErr(*listener).rfind(kDropping, 0), 0u);
    auto status = pelquinctlRun({"status", "com.example.flood"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("next: \"" + std::to_string(kFloodLines - 1) + ":x"), std::string::npos)
        << status.out.substr(0, 200);

    auto signalled = std::chrono::steady_clock::now();
    listener->signal(SIGTERM);
    EXPECT_EQ(listener->wait(kSignalBound), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, kSignalBound);
    // What never reached the reader, counted: the dropped lines and the ones still waiting.
    std::smatch count;
    std::string last = readErr(*listener);
    ASSERT_TRUE(std::regex_match(
        last, count,
        std::regex("pelquinctl: listen: ([0-9]+) lines were dropped: standard output was not read")))
        << last;
    EXPECT_GE(std::stoi(count[1]), 3);
    EXPECT_LE(std::stoi(count[1]), kFloodLines + 1);
    fifo_->readLines(0ms);  // empty the FIFO for the next output
  }
}

TEST_F(UnreadOutput, AReaderThatCatchesUpGetsTheLinesInOrderAndHearsHowManyWereDropped) {
  auto listener = startListener({"--format", "{{title}}"});
  BusClient client(bus().address());
  ASSERT_TRUE(flood(client));
  EXPECT_EQ(readErr(*listener).rfind(kDropping, 0), 0u);

  // Read until the listener says the reader has caught up; what the pipe still holds then
  // comes at once.
  std::vector<std::string> lines;
  std::optional<std::string> caughtUp;
  for (auto deadline = std::chrono::steady_clock::now() + kPatience;
       !caughtUp && std::chrono::steady_clock::now() < deadline;) {
    for (auto& line : fifo_->readLines(50ms)) lines.push_back(std::move(line));
    caughtUp = listener->readLine(ChildProcess::Stream::Err, 10ms);
  }
  for (auto& line : fifo_->readLines(kQuietPeriod)) lines.push_back(std::move(line));
  ASSERT_FALSE(lines.empty());
  ASSERT_LT(lines.size(), static_cast<std::size_t>(kFloodLines)) << "nothing was dropped";
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], floodTitle(static_cast<int>(i)));
  EXPECT_EQ(caughtUp.value_or("(no line)"), "pelquinctl: listen: standard output is being read again; " +
                                                std::to_string(kFloodLines - lines.size()) +
                                                " lines were dropped");
  // And new lines are printed again.
  client.sendTitle("com.example.flood", "after");
  EXPECT_EQ(fifo_->readLines(kQuietPeriod), std::vector<std::string>{"after"});
  listener->signal(SIGTERM);
  EXPECT_EQ(listener->wait(kSignalBound), 0);
  EXPECT_FALSE(listener->readLine(ChildProcess::Stream::Err, 200ms)) << "nothing was lost at exit";
}

// 2>&1 into a reader that stopped: a warning on standard error (a message not understood)
// meets the same full pipe, and is left out rather than the listener held.
TEST_F(UnreadOutput, AWarningIntoTheSameStuckPipeDoesNotHoldItEither) {
  auto listener = startListener({}, false, true);
  BusClient client(bus().address());
  ASSERT_TRUE(flood(client)) << "the listener stopped taking messages";
  for (int i = 0; i < 3; ++i)
    client.send([](sd_bus_message* m) {
      return sd_bus_message_append(m, "sa{sv}", PELQUIN_SERVICE_ID "/registerApp", 1, "app", "i", 7);
    });
  EXPECT_TRUE(client.registrationTaken("com.example.later")) << "a warning held the listener";
  auto signalled = std::chrono::steady_clock::now();
  listener->signal(SIGTERM);
  EXPECT_EQ(listener->wait(kSignalBound), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, kSignalBound);
}

// A reader gone for good: with SIGPIPE as a shell leaves it, the listener ends as any
// program of a pipeline does; with SIGPIPE ignored (systemd's default for a unit), it says
// so once and goes on serving the bus.
TEST_F(UnreadOutput, AReaderThatGoesAwayEndsItOrIsSaidOnceAsSigpipeSays) {
  for (bool ignoreSigpipe : {false, true}) {
    SCOPED_TRACE(ignoreSigpipe ? "SIGPIPE ignored" : "SIGPIPE as a shell leaves it");
    fifo_ = std::make_unique<UnreadFifo>(work() / (ignoreSigpipe ? "ignored" : "default"));
    auto listener = startListener({}, ignoreSigpipe);
    fifo_->closeReader();
    BusClient client(bus().address());
    client.sendRegistration("com.example.one");
    if (!ignoreSigpipe) {
      EXPECT_EQ(listener->wait(kPatience), 128 + SIGPIPE);
      continue;
    }
    EXPECT_EQ(readErr(*listener),
              "pelquinctl: listen: standard output: Broken pipe (its lines are dropped; listening goes on)");
    client.sendRegistration("com.example.two");
    auto status = pelquinctlRun({"status", "com.example.two"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out.rfind("com.example.two: registered", 0), 0u) << status.out;
    listener->signal(SIGTERM);
    EXPECT_EQ(listener->wait(kSignalBound), 0);
    EXPECT_FALSE(listener->readLine(ChildProcess::Stream::Err, 200ms)) << "said more than once";
  }
}

}  // namespace
}  // namespace e2e
