#include "tests/support/private_bus.h"

#include "tests/support/child_process.h"
#include "tests/support/spawn_options.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX has the program declare it

namespace pelquin::test {

namespace {

// Everything allowed, nothing activated but from the service folders given, no include of
// the machine's configuration. The limits on connections are the session bus
// configuration's: with the daemon's own defaults, which apply without them, 64 host apps
// running at once lost messages (a thread's first send opens its connection), and with
// these they lose none.
std::string configFor(const std::string& socket, const PrivateBusOptions& options) {
  std::string services;
  for (const auto& dir : options.serviceDirs) services += "  <servicedir>" + dir + "</servicedir>\n";
  std::string admitted = options.alsoAdmit ? "    <allow user=\"" + *options.alsoAdmit + "\"/>\n" : "";
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path=" +
         socket +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n" +
         services + "  <policy context=\"default\">\n" + admitted +
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "  <limit name=\"max_connections_per_user\">100000</limit>\n"
         "  <limit name=\"max_incomplete_connections\">10000</limit>\n"
         "  <limit name=\"max_completed_connections\">100000</limit>\n"
         "</busconfig>\n";
}

// The first line the daemon prints on `fd`: its address, once it listens.
std::string readAddress(int fd) {
  std::string text;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, 5000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw std::runtime_error("dbus-daemon printed no address within 5 s");
    char chunk[512];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("dbus-daemon exited before printing its address");
    text.append(chunk, static_cast<std::size_t>(n));
    if (auto nl = text.find('\n'); nl != std::string::npos) return text.substr(0, nl);
  }
}

}  // namespace

std::optional<std::string> PrivateBus::daemonPath() { return findProgram("dbus-daemon"); }

PrivateBus::PrivateBus(const Options& options) {
  std::optional<std::string> daemon = daemonPath();
  if (!daemon) throw std::runtime_error("dbus-daemon not found on PATH");
  std::string config = dir_.file("bus.conf");
  std::ofstream(config) << configFor(dir_.file("bus"), options);
  if (options.alsoAdmit && ::chmod(dir_.path().c_str(), 0711) != 0)
    throw std::runtime_error(std::string("chmod: ") + std::strerror(errno));
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) < 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  SpawnActions actions;
  posix_spawn_file_actions_adddup2(&actions.value, fds[1], 3);
  // Its complaints (it cannot raise its fd limit unprivileged, say) go to a log, not the
  // test's output; a failed start quotes it.
  posix_spawn_file_actions_addopen(&actions.value, 2, dir_.file("daemon.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Nor does it hold the test's standard output: a test that dies without stopping it
  // (a sanitizer's halt) must not leave ctest waiting on the daemon until its timeout.
  posix_spawn_file_actions_addopen(&actions.value, 1, "/dev/null", O_WRONLY, 0);
  // A group of its own, which the services it starts join: ending it ends them too.
  SpawnAttributes attributes;
  std::vector<std::string> argv = {*daemon, "--config-file=" + config, "--nofork", "--nopidfile",
                                   "--print-address=3"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> envCopy = withRunMark(options.environment.value_or(std::vector<std::string>{}));
  std::vector<char*> env;
  for (auto& e : envCopy) env.push_back(e.data());
  env.push_back(nullptr);
  OwnedGroup::prepare();
  int r = posix_spawn(&pid_, args[0], &actions.value, &attributes.value, args.data(),
                      options.environment ? env.data() : environ);
  close(fds[1]);
  if (r != 0) {
    close(fds[0]);
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start dbus-daemon: ") + std::strerror(r));
  }
  group_ = OwnedGroup(pid_);
  try {
    address_ = readAddress(fds[0]);
  } catch (const std::exception& e) {
    close(fds[0]);
    kill();
    std::ifstream log(dir_.file("daemon.log"));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    throw std::runtime_error(std::string(e.what()) + "; its log: " + text);
  }
  close(fds[0]);
  env_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_);
}

PrivateBus::~PrivateBus() { kill(); }

std::string PrivateBus::absentAddress() const { return "unix:path=" + dir_.file("no-bus-here"); }

void PrivateBus::pause() {
  if (pid_ > 0 && !paused_ && ::kill(pid_, SIGSTOP) == 0) paused_ = true;
}

void PrivateBus::resume() {
  if (pid_ > 0 && paused_ && ::kill(pid_, SIGCONT) == 0) paused_ = false;
}

void PrivateBus::kill() {
  if (pid_ <= 0) return;
  group_.end();  // a stopped process ends on SIGKILL too
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  paused_ = false;
}

}  // namespace pelquin::test
