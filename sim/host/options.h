// The host's command line:
//
//   PlayMusic --queue FILE [--track-seconds S] [--events FILE] [--fetch-workers N]
//             [--timing] [--no-mpris] [--no-input] [--fault NAME]...
//
// --events FILE records the host's own queue changes, one JSON object a line ("-" for
// standard error). --fetch-workers sets the image fetcher's threads (1 to 16, 2 unless
// given). --timing measures the main run loop's longest stall and the longest send and
// records them at the end (timing_watch.h). --no-mpris leaves out the MPRIS player
// (mpris_player.h), so that a benchmark measures the library's road alone. --no-input
// leaves standard input unread, so that the app runs in a shell's background (where a
// read stops it) and takes its commands over MPRIS alone, until its Quit or a signal.
// Every option but --fault is given at most once. --fault makes the host misbehave as a
// faulty app would, so that tests can watch the library cope:
//   always-has-next   hasNext answers true even on the last track
//   no-image-fetcher  the service manager has no image fetcher
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace host {

struct Faults {
  bool alwaysHasNext = false;
  bool noImageFetcher = false;
};

struct Options {
  std::string queueFile;
  std::optional<double> trackSeconds;
  std::optional<std::string> eventsFile;
  int fetchWorkers = 2;
  bool timing = false;
  bool mpris = true;
  bool readInput = true;
  Faults faults;
};

struct Help {};

inline constexpr const char* kUsage =
    "usage: PlayMusic --queue FILE [--track-seconds S] [--events FILE] [--fetch-workers N] [--timing] "
    "[--no-mpris] [--no-input] [--fault NAME]...";

// The options, a request for help, or what is wrong with the command line.
std::variant<Options, Help, std::string> parseOptions(std::span<char* const> args);

}  // namespace host
