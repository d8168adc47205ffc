// The Debian package of the desktop install: what it holds and where, what it depends
// on, and lintian's verdict on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/e2e/desktop_install.h"
#include "tests/e2e/service_names.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using pelquin::test::findProgram;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Read in SetUp as a plain constant, so that the tests are compiled in a sanitizer build too, and
// only skipped when run.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// PATH is all that is handed to the tools, which need it to find their own helper programs.
std::vector<std::string> environment() { return {"PATH=" + std::string(std::getenv("PATH"))}; }

// The paths `dpkg-deb -c` lists, "./usr/bin/pelquinctl" as "/usr/bin/pelquinctl".
std::vector<std::string> filesOf(const fs::path& deb) {
  CommandRun list = runCommand({*findProgram("dpkg-deb"), "--contents", deb.string()}, environment());
  EXPECT_EQ(list.status, 0) << list.err;
  std::vector<std::string> files;
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) {
    // A line ends in something like " ./usr/bin/pelquinctl"; skipping the space and the dot leaves
    // the absolute path. Directories end in a slash and are left out, so only what they hold is
    // compared.
    auto at = line.find(" ./");
    if (at != std::string::npos && line.back() != '/') files.push_back(line.substr(at + 2));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Builds the package afresh for each test, in a folder of its own, and leaves its path in deb_. A
// skip or a failed assertion in SetUp keeps the test body from running, so the bodies use deb_
// without checking it.
class Package : public ::testing::Test {
protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "skipped: a sanitizer build's programs need its runtime, no package's";
    // The tests dereference findProgram's result for dpkg-deb and lintian on the strength of this
    // check. No test calls dpkg-shlibdeps itself: it is there for the packaging, which works out
    // the library dependencies with it.
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "lintian"})
      if (!findProgram(tool)) GTEST_SKIP() << "skipped: " << tool << " is not installed";
    // Taken from beside the configured cmake, not from PATH, so that both come from the same
    // installation.
    fs::path cpack = fs::path(PELQUIN_CMAKE).parent_path() / "cpack";
    CommandRun run = runCommand({cpack.string(), "-G", "DEB", "-B", work_.path(), "--config",
                                 std::string(PELQUIN_BUILD_DIR) + "/CPackConfig.cmake"},
                                environment());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // cpack puts its working folder here too, so the package is picked out by its extension.
    for (const auto& entry : fs::directory_iterator(work_.path()))
      if (entry.path().extension() == ".deb") deb_ = entry.path();
    // Guards against a cpack that reports success but leaves no package.
    ASSERT_FALSE(deb_.empty()) << run.out;
  }

  fs::path deb_;

private:
  pelquin::test::TempDir work_;
};

// Compares whole lists, so a stray file fails the test as much as a missing one: a newly installed
// file has to be added here.
TEST_F(Package, HoldsTheDesktopInstallInDebiansPlaces) {
  std::vector<std::string> expected{
      "/usr/bin/pelquin-bridge",
      "/usr/bin/pelquinctl",
      "/usr/lib/systemd/user/pelquin-bridge-mpd.service",
      "/usr/lib/systemd/user/pelquin-bridge-mpris.service",
      "/usr/lib/systemd/user/pelquin.service",
      "/usr/share/bash-completion/completions/pelquin-bridge",
      "/usr/share/bash-completion/completions/pelquinctl",
      "/usr/share/dbus-1/services/" + std::string(kService) + ".service",
      "/usr/share/doc/pelquin/changelog.gz",
      "/usr/share/doc/pelquin/copyright",
  };
  for (const char* lib :
       {"appsupport", "corefoundation", "foundation", "rocketbootstrap", "runtime", "uikit"})
    expected.push_back(std::string("/usr/lib/pelquin/libplatform_") + lib + ".so");
  for (const char* page : {"pelquin-bridge", "pelquinctl", "pelquinctl-listen", "pelquinctl-refresh",
                           "pelquinctl-settings", "pelquinctl-skip", "pelquinctl-status"})
    expected.push_back(std::string("/usr/share/man/man1/") + page + ".1.gz");
  // The loops append out of order, while filesOf returns its list sorted.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesOf(deb_), expected);
}

// What dpkg-shlibdeps finds in the programs, and a session bus for activation: no more.
TEST_F(Package, DependsOnWhatItLinksAndASessionBus) {
  CommandRun field =
      runCommand({*findProgram("dpkg-deb"), "--field", deb_.string(), "Depends"}, environment());
  ASSERT_EQ(field.status, 0) << field.err;
  std::vector<std::string> names;
  std::istringstream parts(field.out);
  for (std::string part; std::getline(parts, part, ',');) {
    part.erase(0, part.find_first_not_of(' '));
    // Cuts at the version or at the end of the line: "libc6 (>= N)" gives "libc6". Of
    // "dbus-user-session | dbus-daemon" only the first alternative is kept, which is why the full
    // text is checked below.
    names.push_back(part.substr(0, part.find_first_of(" \n(")));
  }
  EXPECT_EQ(field.out.rfind("dbus-user-session | dbus-daemon,", 0), 0u) << field.out;
  for (const char* library :
       {"libc6", "libstdc++6", "libsystemd0", "libplist3", "libpng16-16", "libdeflate0", "libnettle8",
        "libmicrohttpd12", "liburiparser1", "libmpdclient2", "libjpeg62-turbo"})
    EXPECT_NE(std::find(names.begin(), names.end(), library), names.end()) << library << " in " << field.out;
  // The other direction: a dependency that is neither a library nor the session bus fails. A
  // library not named above passes.
  for (const auto& name : names)
    EXPECT_TRUE(name.rfind("lib", 0) == 0 || name == "dbus-user-session") << name << " in " << field.out;
}

// No error; the one warning left is CPack's ldconfig call for libraries under /usr/lib,
// harmless for the package's private ones.
TEST_F(Package, PassesLintianWithoutErrors) {
  // Without this option lintian cuts off a tag that repeats often, and the loop below is meant to
  // see each one.
  CommandRun lint =
      runCommand({*findProgram("lintian"), "--no-tag-display-limit", deb_.string()}, environment());
  std::istringstream lines(lint.out);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line.find("maintscript-calls-ldconfig") != std::string::npos) << line;
  // lintian's status is about errors by default, so the warning let through above leaves it at 0.
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

}  // namespace
}  // namespace e2e
