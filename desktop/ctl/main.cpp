// pelquinctl: the receiving service's side of the system, for a shell: listen for the
// library's messages, post its commands, switch it per app.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "desktop/ctl/tool.h"

namespace {

using ctl::Verb;

void printOverview(std::FILE* out) {
  std::fprintf(out, "usage: pelquinctl VERB [ARGS]   (pelquinctl VERB --help for more)\n\n");
  for (const auto& verb : ctl::verbs())
    std::fprintf(out, "  %s %s\n      %s\n", std::string(verb.name).c_str(), std::string(verb.usage).c_str(),
                 std::string(verb.summary).c_str());
}

void printVerbHelp(const Verb& verb) {
  std::printf("usage: pelquinctl %s %s\n%s\n%s\n", std::string(verb.name).c_str(),
              std::string(verb.usage).c_str(), std::string(verb.summary).c_str(),
              std::string(verb.details).c_str());
}

// Hands back the status it is given, so a caller can print the line and leave in one return
// statement.
int fail(int status, const std::string& line) {
  std::fprintf(stderr, "pelquinctl: %s\n", line.c_str());
  return status;
}

// Looks through all the arguments before anything runs, so --help wins wherever it stands: skip
// APP --help prints the help and posts nothing.
int runVerb(const Verb& verb, ctl::Arguments args) {
  for (auto arg : args)
    if (arg == "--help" || arg == "-h") {
      printVerbHelp(verb);
      return 0;
    }
  // The first matching handler wins, so std::exception stays last, below the kinds that have a
  // status of their own. The usage error's line is the one here without the verb's name in front.
  try {
    return verb.run(args);
  } catch (const ctl::UsageError& e) {
    return fail(2, e.what());
  } catch (const ctl::NameTaken& e) {
    return fail(ctl::kNameTakenStatus, std::string(verb.name) + ": " + e.what());
  } catch (const ctl::ToolError& e) {
    return fail(1, std::string(verb.name) + ": " + e.what());
  } catch (const std::exception& e) {
    return fail(1, std::string(verb.name) + ": " + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return fail(2, "missing verb (see pelquinctl --help)");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printOverview(stdout);
    return 0;
  }
  // The verb's own name is cut off: for settings APP on, run gets APP and on. The arguments are
  // views into argv, which outlives the call.
  for (const auto& verb : ctl::verbs())
    if (verb.name == args[0]) return runVerb(verb, ctl::Arguments(args).subspan(1));
  return fail(2, "unknown verb \"" + std::string(args[0]) + "\" (see pelquinctl --help)");
}
