// The probe app (app_probe.cpp) run from a directory of its own.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testing_support {

// A copy of the probe app as <dir>/ProbeApp, the way an .app bundle holds its executable.
class ProbeApp {
public:
  static constexpr const char* kExecutableName = "ProbeApp";

  ProbeApp();
  std::filesystem::path dir() const { return dir_.path(); }
  void writeInfoPlist(std::string_view bytes) const { dir_.write("Info.plist", bytes); }
  // Runs the probe with HOME set to `home`; its name=value lines. Fails the test when
  // the probe does not exit cleanly.
  std::map<std::string, std::string> run(const std::vector<std::string>& args, const std::string& home) const;

private:
  pelquin::test::TempDir dir_;
};

}  // namespace testing_support
