/*
 * Runs CMake's install step for the desktop component as a child process with a minimal
 * environment, and reads settings back from INI-style files for comparison.
 */
#include "tests/e2e/desktop_install.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "tests/support/child_process.h"

namespace e2e {

CommandRun runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pelquin::test::ChildProcess process(
      argv, {.environment = env, .captureStderr = true, .inheritEnvironment = false});
  process.closeStdin();
  auto status = process.wait(std::chrono::seconds(60));
  return {status.value_or(-1), process.stdoutText(), process.stderrText()};
}

CommandRun installDesktop(const std::filesystem::path& prefix,
                          const std::optional<std::filesystem::path>& destdir) {
  // The child inherits no environment, so PATH is passed on by hand, with a usual default where it
  // is unset.
  const char* path = std::getenv("PATH");
  std::vector<std::string> env{"PATH=" + std::string(path ? path : "/usr/bin:/bin")};
  if (destdir) env.push_back("DESTDIR=" + destdir->string());
  return runCommand({PELQUIN_CMAKE, "--install", PELQUIN_BUILD_DIR, "--component", "desktop", "--prefix",
                     prefix.string()},
                    env);
}

// Lines keep their order and duplicates; a file that cannot be opened gives an empty list.
std::vector<std::string> settingsOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.front() != '[' && line.front() != '#') lines.push_back(line);
  return lines;
}

}  // namespace e2e
