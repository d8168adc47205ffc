// The desktop install of the preset under test, as a user or a package build runs it:
// cmake --install BUILD --component desktop --prefix PREFIX (DESTDIR when given).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct CommandRun {
  int status;  // -1: it did not end in time
  std::string out, err;
};

// Runs argv[0] (a path) with exactly `env` and its standard input closed, to its end.
CommandRun runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// Installs into `prefix`, or into `destdir` + `prefix` when `destdir` is given.
CommandRun installDesktop(const std::filesystem::path& prefix,
                          const std::optional<std::filesystem::path>& destdir = std::nullopt);

// The NAME=VALUE lines of an INI-style file (a unit, a service file), sections left out.
std::vector<std::string> settingsOf(const std::filesystem::path& file);

}  // namespace e2e
