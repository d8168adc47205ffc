/*
 * Drives the installed programs as child processes on a private message bus and turns their line
 * output into values that tests can check. SetUp locates the staged install, then makes a scratch
 * directory and a bus; every environment built from them points children at that bus and home. A
 * Service reads JSON messages from the listener's standard output, while a Host sends commands on
 * standard input, takes answers from standard output and events from standard error. Reads have
 * time limits, and most helpers record a test failure themselves and return an empty value, so
 * callers must check what they get.
 */
#include "tests/e2e/system.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

constexpr const char* kServicePrefix = PELQUIN_SERVICE_ID "/";

// An unset variable gives an empty path, which SetUp turns into a failure before anything is
// started.
std::filesystem::path stagingRoot() {
  const char* root = std::getenv("PELQUIN_STAGING_ROOT");
  return root ? std::filesystem::path(root) : std::filesystem::path();
}

// What the children inherit: the sanitizers' settings and the path, nothing of the
// machine's bus or home.
std::vector<std::string> inheritedEnvironment() {
  std::vector<std::string> env;
  // A variable that is unset here stays unset in the child instead of being passed as an empty
  // string.
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

}  // namespace

// A failed write becomes false, so Host::command can still report the child's exit status and
// standard error instead of ending in an exception.
bool ChildProcess::writeLine(const std::string& line) {
  try {
    process_.writeLine(line);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Without a size the result is a null Json, so comparing it with an expected width and height
// fails as unequal where a bare at() would throw.
Json Message::artworkSize() const {
  auto pointer = "/metadata/artwork/png"_json_pointer;
  return userInfo.contains(pointer) ? userInfo.at(pointer) : Json();
}

Service::~Service() {
  if (!process_) return;
  process_->signal(SIGTERM);
  process_->wait(kPatience);
}

// Takes one line off the stream. The service prefix is cut from the front of the name, so
// PELQUIN_SERVICE_ID "/nextTrack" is returned as "nextTrack"; a name without the prefix is kept
// whole.
std::optional<Message> Service::next(std::chrono::milliseconds timeout) {
  auto line = process_->readLine(ChildProcess::Stream::Out, timeout);
  if (!line) {
    ADD_FAILURE() << "no message reached the service; its standard error:\n"
                  << process_->pending(ChildProcess::Stream::Err);
    return std::nullopt;
  }
  Json parsed = Json::parse(*line);
  std::string name = parsed.at("message");
  if (name.rfind(kServicePrefix, 0) == 0) name.erase(0, std::string(kServicePrefix).size());
  return Message{name, parsed.at("userInfo")};
}

// Success costs the full period, since only the timeout shows silence. An unexpected line is
// consumed, so a later next() will not see it.
bool Service::quietFor(std::chrono::milliseconds period) {
  auto line = process_->readLine(ChildProcess::Stream::Out, period);
  if (line) ADD_FAILURE() << "unexpected message: " << *line;
  return !line;
}

// One line out, one line back. A failed write and a missing answer end alike: a recorded failure
// and an empty string, which matches no "ok" check in the callers.
std::string Host::command(const std::string& line) {
  std::optional<std::string> answer;
  if (process_->writeLine(line)) answer = process_->readLine(ChildProcess::Stream::Out, kPatience);
  if (!answer)
    ADD_FAILURE() << "the host did not answer \"" << line << "\"; exit status "
                  << process_->wait(0ms).value_or(-1) << ", standard error:\n"
                  << process_->pending(ChildProcess::Stream::Err);
  return answer.value_or("");
}

std::optional<Json> Host::event(const std::function<bool(const Json&)>& matches,
                                std::chrono::milliseconds timeout) {
  // The deadline covers the whole search, so a stream of events that don't match cannot extend it.
  // Lines passed over are gone: wait for events in the order the host records them.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto line = process_->readLine(ChildProcess::Stream::Err, std::max(left, 0ms));
    if (!line) {
      ADD_FAILURE() << "the host did not record the event expected";
      return std::nullopt;
    }
    if (line->empty() || line->front() != '{') continue;  // not an event: a loader line, say
    Json parsed = Json::parse(*line);
    if (matches(parsed)) return parsed;
  }
}

std::optional<Json> Host::queueWhen(const std::function<bool(const Json&)>& done) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  Json queue;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string answer = command("queue");
    // An answer is "ok " followed by the queue as JSON, hence the three characters dropped below.
    // Any other answer ends the polling at once, as asking again would only use up the patience.
    if (answer.rfind("ok ", 0) != 0) break;
    queue = Json::parse(answer.substr(3));
    if (done(queue)) return queue;
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << "the queue never became as expected; last seen: " << queue.dump();
  return std::nullopt;
}

std::optional<int> Host::quit() {
  EXPECT_EQ(command("quit"), "ok");
  auto status = process_->wait(kPatience);
  // An empty optional also differs from 0, so a host that did not end in time is reported here
  // too, as -1.
  if (status != 0)
    ADD_FAILURE() << "the host exited with " << status.value_or(-1) << "; its standard error:\n"
                  << process_->pending(ChildProcess::Stream::Err);
  return status;
}

void SystemTest::SetUp() {
  root_ = stagingRoot();
  ASSERT_FALSE(root_.empty()) << "PELQUIN_STAGING_ROOT is not set";
  ASSERT_TRUE(std::filesystem::exists(hostBinary())) << hostBinary() << " is missing: install first";
  // Skipping returns before the directory and the bus exist; TearDown then resets two null
  // pointers, which does nothing.
  if (!pelquin::test::PrivateBus::daemonPath()) GTEST_SKIP() << "no dbus-daemon on PATH";
  work_ = std::make_unique<pelquin::test::TempDir>();
  std::filesystem::create_directories(work() / "home");
  bus_ = std::make_unique<pelquin::test::PrivateBus>(busOptions());
}

void SystemTest::TearDown() {
  // The bus goes first, so the scratch directory outlasts it.
  bus_.reset();
  work_.reset();
}

std::filesystem::path SystemTest::hostBinary() const {
  return root_ / "Applications/PlayMusic.app/PlayMusic";
}
std::filesystem::path SystemTest::pelquinctl() const { return root_ / "usr/bin/pelquinctl"; }
std::filesystem::path SystemTest::cover(int n) const {
  return root_ / "usr/share/pelquin/sample" / ("cover-" + std::to_string(n) + ".png");
}

std::vector<std::string> SystemTest::environment() const {
  auto env = environmentWithoutBus();
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_->address());
  return env;
}

std::vector<std::string> SystemTest::environmentWithoutBus() const {
  auto env = inheritedEnvironment();
  env.push_back("HOME=" + (work() / "home").string());
  return env;
}

Json SystemTest::track(int i, int fetchDelayMs) {
  // Covers repeat every five tracks: i = 0 gives cover-1.png, 4 gives cover-5.png and 5 gives
  // cover-1.png again.
  return {{"title", "Track " + std::to_string(i)},
          {"albumArtist", "Artist " + std::to_string(i)},
          {"artwork", "cover-" + std::to_string(i % 5 + 1) + ".png"},
          {"fetchDelayMs", fetchDelayMs}};
}

// Artwork paths resolve against the sample folder, where the covers are.
std::filesystem::path SystemTest::writeQueue(const std::vector<Json>& tracks, int current) {
  Json resolved = Json::array();
  for (const auto& t : tracks) resolved.push_back(t);
  // Joining with an absolute path replaces the left side, so a track may also name artwork outside
  // the sample folder.
  for (auto& t : resolved)
    if (t.contains("artwork"))
      t["artwork"] = (cover(1).parent_path() / t["artwork"].get<std::string>()).string();
  auto path = work() / "queue.json";
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned. A second call in the same test overwrites it.
  std::ofstream(path) << Json{{"current", current}, {"tracks", resolved}}.dump();
  return path;
}

Service SystemTest::startService(std::vector<std::string> extra, const std::vector<std::string>& env) {
  std::vector<std::string> argv{pelquinctl().string(), "listen", "--json"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::vector<std::string> childEnv = environment();
  childEnv.insert(childEnv.end(), env.begin(), env.end());
  auto process = std::make_unique<ChildProcess>(argv, childEnv);
  // Waiting for this line keeps a test from sending before the listener is ready.
  auto line = process->readLine(ChildProcess::Stream::Err, kPatience);
  EXPECT_EQ(line.value_or(""), "listening on " PELQUIN_SERVICE_ID);
  return Service(std::move(process));
}

Host SystemTest::startHost(const std::filesystem::path& queue, std::vector<std::string> extra,
                           const std::optional<std::filesystem::path>& binary) {
  std::vector<std::string> argv{binary.value_or(hostBinary()).string(), "--queue", queue.string(), "--events",
                                "-"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return Host(std::make_unique<ChildProcess>(argv, environment()));
}

SystemTest::Run SystemTest::pelquinctlRun(const std::vector<std::string>& args,
                                          std::vector<std::string> env) {
  std::vector<std::string> argv{pelquinctl().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // An empty env stands for the default one, so a child cannot be run with no variables at all
  // through this helper.
  if (env.empty()) env = environment();
  ChildProcess process(argv, env);
  process.closeInput();
  auto status = process.wait(kPatience);
  Run run{status.value_or(-1), {}, {}};
  while (auto line = process.readLine(ChildProcess::Stream::Out, 1000ms)) run.out += *line + "\n";
  while (auto line = process.readLine(ChildProcess::Stream::Err, 1000ms)) run.err += *line + "\n";
  return run;
}

// The assertion leaves only this function; the calling test runs on after a failure.
void SystemTest::post(const std::string& verb) {
  Run run = pelquinctlRun({verb});
  ASSERT_EQ(run.status, 0) << run.err;
}

void expectAnnouncement(const std::optional<Message>& message, const std::string& title) {
  ASSERT_TRUE(message);
  EXPECT_EQ(message->name, "nextTrack");
  EXPECT_EQ(message->title(), title);
  EXPECT_EQ(message->artworkSize(), (Json{{"width", 60}, {"height", 60}})) << message->userInfo.dump();
}

// For tests where timing decides which track is announced: any title starting with "Track "
// passes, and so does an announcement of nothing.
void expectSomeAnnouncement(const std::optional<Message>& message) {
  ASSERT_TRUE(message);
  EXPECT_EQ(message->name, "nextTrack");
  if (message->announcesNothing()) return;  // the queue played out first
  EXPECT_EQ(message->title().rfind("Track ", 0), 0u) << message->userInfo.dump();
  EXPECT_EQ(message->artworkSize(), (Json{{"width", 60}, {"height", 60}})) << message->userInfo.dump();
}

}  // namespace e2e
