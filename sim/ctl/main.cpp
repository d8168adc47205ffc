// pelquinctl: the receiving service's side of the system, for a shell: listen for the
// library's messages, post its commands, switch it per app.
#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "sim/ctl/tool.h"

namespace {

using ctl::Verb;

// The one table behind both help texts and the dispatch in main: an entry added here is listed,
// explained and runnable without further code. The overview keeps this order. Each entry holds
// name, usage, summary, details and the function to run; the details end without a newline, as
// printVerbHelp adds it.
constexpr std::array kVerbs{
    Verb{"listen", "[--json | --format TEMPLATE] [--notify] [--artwork-dir DIR] [--count N]",
         "become the receiving service and print each message it receives",
         "  --json             one JSON object a line: {\"message\": NAME, \"userInfo\": {...}}\n"
         "  --format TEMPLATE  one line a message from TEMPLATE, whose fields are {{app}},\n"
         "                     {{title}}, {{subtitle}}, {{message}}, {{artwork.bytes}},\n"
         "                     {{artwork.width}}, {{artwork.height}}, {{artwork.file}}; a field\n"
         "                     the message lacks is empty, and {{default(title, \"no next track\")}}\n"
         "                     gives a text for when it is\n"
         "  --notify           also show each next track as a desktop notification, one per app\n"
         "  --artwork-dir DIR  save every byte buffer received (the artwork) as a file in DIR,\n"
         "                     which must be writable\n"
         "  --count N          exit after N messages understood\n"
         "Writes \"listening on NAME\" to standard error once it owns the name; one listener\n"
         "runs at a time. Every name and string shown is escaped: one message is one line.\n"
         "A message it does not understand (an unknown name, a payload of another shape or\n"
         "signature) is a line on standard error naming its sender and why; with --json an\n"
         "{\"error\": WHY, \"sender\": NAME} object on standard output. SIGINT or SIGTERM ends it\n"
         "with status 0; the bus going away ends it with one line and status 1.",
         ctl::listen},
    Verb{"status", "[APP] [--json]", "ask the running listener what it last received from each app",
         "  APP     only this bundle identifier\n"
         "  --json  {\"apps\": {APP: {\"registered\": B, \"next\": {...} or null, ...}}}\n"
         "One line an app: registered or not, the next track (title, album artist, artwork\n"
         "size and file) or that nothing is next, and when the last message came. With no\n"
         "listener running, or an answer that is not a listener's: one line on standard\n"
         "error, status 1. The listener keeps the last 20,000 apps it heard from.",
         ctl::status},
    Verb{"skip", "[APP]", "post APP's skip-next command: the library removes the next queued track",
         "  APP  a bundle identifier with a skip-next name (default com.google.PlayMusic)", ctl::skip},
    Verb{"refresh", "[APP]", "post APP's manual-update command: the library announces the next track again",
         "  APP  a bundle identifier with a manual-update name (default com.google.PlayMusic)", ctl::refresh},
    Verb{"settings", "[APP on|off]", "print the settings file, or switch the library on or off for APP",
         "The file is <home>/Library/Preferences/" PELQUIN_SERVICE_ID ".plist (binary);\n"
         "writing keeps the other entries. The library reads it when the app starts.",
         ctl::settings},
};

// The %s conversions need terminated strings, hence the std::string copies, which live until the
// fprintf call that uses them is over.
void printOverview(std::FILE* out) {
  std::fprintf(out, "usage: pelquinctl VERB [ARGS]   (pelquinctl VERB --help for more)\n\n");
  for (const auto& verb : kVerbs)
    std::fprintf(out, "  %s %s\n      %s\n", std::string(verb.name).c_str(), std::string(verb.usage).c_str(),
                 std::string(verb.summary).c_str());
}

// Writes to standard output, as help that was asked for is a result and not an error.
void printVerbHelp(const Verb& verb) {
  std::printf("usage: pelquinctl %s %s\n%s\n%s\n", std::string(verb.name).c_str(),
              std::string(verb.usage).c_str(), std::string(verb.summary).c_str(),
              std::string(verb.details).c_str());
}

// Hands the status back so that a caller can report and return in one statement.
int fail(int status, const std::string& line) {
  std::fprintf(stderr, "pelquinctl: %s\n", line.c_str());
  return status;
}

// Runs one verb and turns whatever std::exception it throws into a line on standard error and an
// exit status: 2 for a wrong command line, 1 for a failure while working.
int runVerb(const Verb& verb, ctl::Arguments args) {
  // Looks through all the arguments before the verb sees them, so --help wins at any place, even
  // beside arguments the verb would refuse, and nothing is started.
  for (auto arg : args)
    if (arg == "--help" || arg == "-h") {
      printVerbHelp(verb);
      return 0;
    }
  try {
    return verb.run(args);
  } catch (const ctl::UsageError& e) {
    // Printed without the verb's name, since listen's usage messages already begin with it
    // ("listen: --count needs ..."). The handlers below put the name in front themselves.
    return fail(2, e.what());
  } catch (const ctl::ToolError& e) {
    return fail(1, std::string(verb.name) + ": " + e.what());
  } catch (const std::exception& e) {
    // Has to stay the last handler: they are tried in order, and this one takes any standard
    // exception, such as the logic_error LineTemplate::render throws.
    return fail(1, std::string(verb.name) + ": " + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The views point into argv, which lives as long as the process, so verbs may keep them without
  // copying.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Comes before anything reads args[0], which an empty vector does not have.
  if (args.empty()) return fail(2, "missing verb (see pelquinctl --help)");
  // Tested ahead of the table, so a verb named "help" could not be reached.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printOverview(stdout);
    return 0;
  }
  // Names must match in full; there are no abbreviations. The verb gets what follows its name:
  // "skip" alone gives it an empty span.
  for (const auto& verb : kVerbs)
    if (verb.name == args[0]) return runVerb(verb, ctl::Arguments(args).subspan(1));
  return fail(2, "unknown verb \"" + std::string(args[0]) + "\" (see pelquinctl --help)");
}
