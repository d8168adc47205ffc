/*
 * Supplies tests with temporary directories, whole-file reading and a way to run the probe
 * executable as a child. A run builds an argument list and an environment, spawns the copied
 * executable with its standard output on a pipe, reads that pipe to the end, and only then
 * collects the exit status. Problems are reported as test failures rather than thrown by the
 * spawning code.
 */
#include "tests/foundation/scratch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace testing_support {
namespace {

// Owns one descriptor and closes it once; -1 means none, so reset may be called early and the
// destructor then does nothing.
class Fd {
public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const noexcept { return fd_; }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

// This environment, with HOME and the platform's library path set for the child.
std::vector<std::string> childEnvironment(const std::string& home) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    // The inherited entries are dropped, since a second HOME appended later would leave it to the
    // child's lookup which one wins.
    if (text.starts_with("HOME=") || text.starts_with("LD_LIBRARY_PATH=")) continue;
    env.emplace_back(text);
  }
  env.push_back("HOME=" + home);
  env.push_back(std::string("LD_LIBRARY_PATH=") + PELQUIN_PLATFORM_LIB_DIRS);
  return env;
}

// The result borrows the strings' buffers, so they must stay alive and unchanged during the spawn;
// the final null ends the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::map<std::string, std::string> parseLines(const std::string& output) {
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelquin-test-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so the path is taken afterwards.
  if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The overload taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDir::write(const std::string& name, std::string_view bytes) const {
  std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "writing " << file;
  return file;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

ProbeApp::ProbeApp() {
  std::filesystem::copy_file(PELQUIN_APP_PROBE, dir() / kExecutableName);
}

std::map<std::string, std::string> ProbeApp::run(const std::vector<std::string>& args,
                                                 const std::string& home) const {
  std::vector<std::string> argv{(dir() / kExecutableName).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = childEnvironment(home);
  int ends[2];
  // Close-on-exec keeps both raw ends out of the child; the copy that dup2 makes on standard
  // output does not carry the flag and stays open.
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  Fd readEnd(ends[0]), writeEnd(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  pid_t pid = -1;
  int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers(argv).data(), pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, read would never report end of file and the loop below
  // would hang.
  writeEnd.reset();
  if (error) {
    ADD_FAILURE() << "spawn " << argv[0] << ": " << std::strerror(error);
    return {};
  }
  std::string output;
  char buffer[4096];
  // Reading comes before waitpid because a child with more output than the pipe holds blocks until
  // someone reads it.
  for (ssize_t got; (got = ::read(readEnd.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status << ", output:\n" << output;
  return parseLines(output);
}

}  // namespace testing_support
