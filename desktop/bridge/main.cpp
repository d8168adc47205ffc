// pelquin-bridge: plays the library's part for the players a desktop runs, announcing
// their next track to the receiving service and obeying its two commands.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "common/signal_watcher.h"
#include "desktop/bridge/loop/event_loop.h"
#include "desktop/bridge/sources.h"

namespace {

using bridge::SourceVerb;

void printOverview() {
  std::printf("usage: pelquin-bridge SOURCE [OPTIONS]   (pelquin-bridge SOURCE --help for more)\n\n");
  for (const auto& verb : bridge::sourceVerbs())
    std::printf("  %s %s\n      %s\n", std::string(verb.name).c_str(), std::string(verb.usage).c_str(),
                std::string(verb.summary).c_str());
}

int fail(int status, const std::string& line) {
  std::fprintf(stderr, "pelquin-bridge: %s\n", line.c_str());
  return status;
}

int runVerb(const SourceVerb& verb, bridge::Arguments args) {
  for (auto arg : args)
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: pelquin-bridge %s %s\n%s\n%s\n", std::string(verb.name).c_str(),
                  std::string(verb.usage).c_str(), std::string(verb.summary).c_str(),
                  std::string(verb.details).c_str());
      return 0;
    }
  try {
    return verb.run(args);
  } catch (const bridge::UsageError& e) {
    return fail(2, std::string(verb.name) + ": " + e.what());
  } catch (const std::exception& e) {
    return fail(1, std::string(verb.name) + ": " + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Lines go out as they are written, also into a pipe or the journal.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A player or MPD that closes its socket must be a lost connection, said and tried
  // again, not the end of the program: libmpdclient writes without MSG_NOSIGNAL.
  std::signal(SIGPIPE, SIG_IGN);
  // Before any thread starts (the platform's bus threads start with the first message):
  // SIGINT and SIGTERM are blocked in every thread but the watcher's, so they end the
  // loop, and the program with status 0, rather than the process.
  sim::SignalWatcher signals([](int) { bridge::stopLoop(); });
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return fail(2, "missing source (see pelquin-bridge --help)");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printOverview();
    return 0;
  }
  for (const auto& verb : bridge::sourceVerbs())
    if (verb.name == args[0]) return runVerb(verb, bridge::Arguments(args).subspan(1));
  return fail(2, "unknown source \"" + std::string(args[0]) + "\" (see pelquin-bridge --help)");
}
