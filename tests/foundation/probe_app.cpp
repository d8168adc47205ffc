/*
 * Copies the probe executable into a fresh directory, runs it as a child process and turns its
 * output into a map for the tests to look up.
 */
#include "tests/foundation/probe_app.h"

#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace testing_support {
namespace {

// Splits at the first '=', so "home=/a=b" gives "home" the value "/a=b". A line without '=' is
// skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> parseLines(const std::string& output) {
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

}  // namespace

ProbeApp::ProbeApp() { std::filesystem::copy_file(PELQUIN_APP_PROBE, dir() / kExecutableName); }

std::map<std::string, std::string> ProbeApp::run(const std::vector<std::string>& args,
                                                 const std::string& home) const {
  std::vector<std::string> argv{(dir() / kExecutableName).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  pelquin::test::ChildProcess probe(
      argv, {.environment = {"HOME=" + home, std::string("LD_LIBRARY_PATH=") + PELQUIN_PLATFORM_LIB_DIRS}});
  // Nothing is fed to the probe, so a read from its input meets end of file.
  probe.closeStdin();
  // Generous: a sanitizer build starts slowly.
  constexpr std::chrono::seconds kPatience(10);
  std::string output;
  while (auto line = probe.readLine(kPatience)) output += *line + "\n";
  EXPECT_EQ(probe.wait(kPatience), 0) << "probe output:\n" << output;
  return parseLines(output);
}

}  // namespace testing_support
