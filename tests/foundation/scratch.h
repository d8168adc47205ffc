// Test helpers: scratch directories and the probe app run in a directory of its own.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with everything in
// it when the object goes.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  // Writes `bytes` to `name` inside the directory and returns its path.
  std::filesystem::path write(const std::string& name, std::string_view bytes) const;

private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

// A copy of the probe app (app_probe.cpp) as <dir>/ProbeApp, the way an .app bundle
// holds its executable.
class ProbeApp {
public:
  static constexpr const char* kExecutableName = "ProbeApp";

  ProbeApp();
  const std::filesystem::path& dir() const noexcept { return scratch_.path(); }
  void writeInfoPlist(std::string_view bytes) const { scratch_.write("Info.plist", bytes); }
  // Runs the probe with HOME set to `home`; its name=value lines. Fails the test when
  // the probe does not exit cleanly.
  std::map<std::string, std::string> run(const std::vector<std::string>& args, const std::string& home) const;

private:
  ScratchDir scratch_;
};

}  // namespace testing_support
