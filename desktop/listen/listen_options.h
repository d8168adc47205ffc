// listen's command line: its options, each given at most once, checked as a whole. An
// option is one row of the table in listen_options.cpp: its name, its value, its help,
// how the synopsis writes it (and so which options it needs or excludes), and what it
// sets; the parser, --help, the manual and the completion all read that row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
  std::string nothingNext;  // the table's fallback when not given
  std::optional<std::string> http;
  bool httpAllowRemote = false;
  std::optional<std::int32_t> notifyTimeoutMs;
  // --fault slow-writes, a test aid: every file is written in two halves with a pause
  // between them, so that a reader that could see one half written would.
  bool slowWrites = false;
};

struct ListenOption {
  // How the synopsis writes the option, which says how it goes with the row before.
  enum class Shape {
    Alone,          // [--count N]
    OrPrevious,     // [--json | --format TEMPLATE]: the two exclude each other
    InsidePrevious  // [--notify [--notify-timeout MS]]: only with the row before
  };

  std::string_view name;   // "--count"
  std::string_view value;  // "N"; empty for an option that takes none
  std::string_view help;   // its --help text, lines split where they wrap
  Shape shape;
  std::string_view fallback;  // the value it has when not given, which --help says; or empty
  // Sets what `value` (empty for an option without one) says; throws UsageError when
  // the value will not do.
  void (*set)(ListenOptions& options, std::string_view value);
};

// The rows, in the order the synopsis and --help give them.
std::span<const ListenOption> listenOptionTable();

// "[--json | --format TEMPLATE] [--app APP] …", wrapped as --help shows it.
std::string listenSynopsis();
// Each option's "  --name VALUE  help" lines, as --help shows them.
std::string listenOptionsHelp();

// The options in `args`; throws UsageError saying what is wrong with them.
ListenOptions parseListenOptions(Arguments args);

}  // namespace ctl
