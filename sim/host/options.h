// The host's command line:
//
//   PlayMusic --queue FILE [--track-seconds S] [--events FILE]
//
// --events FILE records the host's own queue changes, one JSON object a line ("-" for
// standard error).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace host {

struct Options {
  std::string queueFile;
  std::optional<double> trackSeconds;
  std::optional<std::string> eventsFile;
};

struct Help {};

inline constexpr const char* kUsage =
    "usage: PlayMusic --queue FILE [--track-seconds S] [--events FILE]";

// The options, a request for help, or what is wrong with the command line.
std::variant<Options, Help, std::string> parseOptions(std::span<char* const> args);

}  // namespace host
