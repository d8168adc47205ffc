// listen's command line: its options, each given at most once, checked as a whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/output/line_template.h"
#include "desktop/overlay/overlay_files.h"
#include "desktop/shared/command_line.h"

namespace ctl {

struct ListenOptions {
  bool json = false;
  bool notify = false;
  std::optional<LineTemplate> format;
  std::optional<std::string> app;
  std::optional<std::filesystem::path> artworkDir;
  std::optional<long> count;
  std::optional<std::string> writeDir;
  std::string nothingNext = kDefaultNothingNext;
  std::optional<std::string> http;
  bool httpAllowRemote = false;
  std::optional<std::int32_t> notifyTimeoutMs;
};

// The options in `args`; throws UsageError saying what is wrong with them.
ListenOptions parseListenOptions(Arguments args);

}  // namespace ctl
