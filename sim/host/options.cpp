/*
 * Turns the command line into Options in one pass from left to right, stopping at the first
 * problem and returning its description. Each argument must be a known option, then pass the check
 * for repeats, and only then is it applied, as a flag or with the argument after it as its value.
 * The program's name must not be in args, since the first element is already read as an option.
 */
#include "sim/host/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <string_view>

namespace host {

namespace {

// The whole text must be a number, so 1.5s is refused. from_chars also accepts inf and nan, which
// the isfinite test turns away.
std::optional<double> parseSeconds(std::string_view text) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds <= 0)
    return std::nullopt;
  return seconds;
}

std::optional<int> parseWorkers(std::string_view text) {
  int workers = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), workers);
  if (ec != std::errc() || end != text.data() + text.size() || workers < 1 || workers > 16)
    return std::nullopt;
  return workers;
}

// An option missing here is rejected before any code that handles it. One that is listed but has
// no branch of its own in parseOptions or setFlag would have its value read as --track-seconds.
bool isOption(std::string_view arg) {
  constexpr std::array<std::string_view, 8> kOptions{"--queue",    "--track-seconds", "--events",
                                                     "--fault",    "--fetch-workers", "--timing",
                                                     "--no-mpris", "--no-input"};
  return std::find(kOptions.begin(), kOptions.end(), arg) != kOptions.end();
}

// Sets the option that takes no value; false when `arg` is not one.
bool setFlag(std::string_view arg, Options& options) {
  if (arg == "--timing")
    options.timing = true;
  else if (arg == "--no-mpris")
    options.mpris = false;
  else if (arg == "--no-input")
    options.readInput = false;
  else
    return false;
  return true;
}

}  // namespace

std::variant<Options, Help, std::string> parseOptions(std::span<char* const> args) {
  Options options;
  std::set<std::string_view> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Takes effect only when reached: an error in an earlier argument is returned instead.
    if (arg == "--help" || arg == "-h") return Help{};
    if (!isOption(arg)) return "unknown argument " + std::string(arg);
    // A second value would silently replace the first.
    if (arg != "--fault" && !given.insert(arg).second) return std::string(arg) + " is given twice";
    if (setFlag(arg, options)) continue;
    if (i + 1 == args.size()) return std::string(arg) + " needs a value";
    // Taken as it stands, even with leading dashes: --queue --timing names a file called --timing
    // and leaves timing off.
    std::string_view value = args[++i];
    if (arg == "--queue") {
      options.queueFile = value;
    } else if (arg == "--events") {
      options.eventsFile = value;
    } else if (arg == "--fetch-workers") {
      auto workers = parseWorkers(value);
      if (!workers) return "--fetch-workers needs a number from 1 to 16, not " + std::string(value);
      options.fetchWorkers = *workers;
    } else if (arg == "--fault") {
      if (value == "always-has-next")
        options.faults.alwaysHasNext = true;
      else if (value == "no-image-fetcher")
        options.faults.noImageFetcher = true;
      else
        return "unknown fault " + std::string(value) + " (always-has-next, no-image-fetcher)";
    } else if (!(options.trackSeconds = parseSeconds(value))) {
      return "--track-seconds needs a number of seconds above 0, not " + std::string(value);
    }
  }
  // Catches an empty file name as well as a missing option.
  if (options.queueFile.empty()) return std::string("--queue FILE is required");
  return options;
}

}  // namespace host
