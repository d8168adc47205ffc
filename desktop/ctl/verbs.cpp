// The verbs table: what pelquinctl --help prints, and the one source of its manual pages
// and its bash completion (desktop_docs.cpp writes both at build time).
#include <array>

#include "desktop/ctl/tool.h"
#include "desktop/listen/listen_options.h"

namespace ctl {

namespace {

// listen's synopsis and options come from its options table (listen_options.h); what
// it says beyond them is here.
constexpr std::string_view kListenAbout =
    "Writes \"listening on NAME\" to standard error once it owns the name; one listener\n"
    "runs at a time: a second one exits with status 3. Every name and string shown is\n"
    "escaped: one message is at most one line.\n"
    "A message it does not understand (an unknown name, a payload of another shape or\n"
    "signature) is a line on standard error naming its sender and why; with --json an\n"
    "{\"error\": WHY, \"sender\": NAME, \"message\": NAME} object on standard output. SIGINT\n"
    "or SIGTERM ends it with status 0; the bus going away ends it with one line and status 1.\n"
    "A reader of standard output that falls behind never holds it up: lines wait for it,\n"
    "in order, up to 8 MiB; past that new ones are dropped, as standard error says.\n"
    "Each option is given at most once.";

const std::string& listenUsage() {
  static const std::string usage = listenSynopsis();
  return usage;
}

const std::string& listenDetails() {
  static const std::string details = listenOptionsHelp() + std::string(kListenAbout);
  return details;
}

const std::array<Verb, 5>& verbsTable() {
  static const std::array<Verb, 5> table{
      Verb{"listen", listenUsage(), "become the receiving service and print each message it receives",
           listenDetails(), listen},
      Verb{"status", "[APP] [--json]", "ask the running listener what it last received from each app",
           "  APP     only this bundle identifier\n"
           "  --json  {\"apps\": {APP: {\"registered\": B, \"next\": {...} or null, ...}}}\n"
           "One line an app: registered or not, the next track (title, album artist, artwork\n"
           "size and file) or that nothing is next, and when the last message came. With no\n"
           "listener running, or an answer that is not a listener's: one line on standard\n"
           "error, status 1. The listener keeps the last 20,000 apps it heard from.",
           status},
      Verb{"skip", "[APP]", "post APP's skip-next command: the library removes the next queued track",
           "  APP  a bundle identifier (default com.google.PlayMusic)", skip},
      Verb{"refresh", "[APP]", "post APP's manual-update command: the library announces the next track again",
           "  APP  a bundle identifier (default com.google.PlayMusic)", refresh},
      Verb{"settings", "[APP on|off] [--json]",
           "print the settings file, or switch APP's registration and commands on or off",
           "  APP     a bundle identifier: ASCII letters, digits, '-' and '.'\n"
           "  --json  one JSON object: {\"file\": PATH, \"exists\": B, \"entries\": {APP: {\"enabled\": B,\n"
           "          \"value\": V}}}, V as stored (null for a value of another kind); after a\n"
           "          switch, {\"app\": APP, \"enabled\": B, \"file\": PATH}\n"
           "The library reads the file when the app starts. Off: it neither registers the app\n"
           "nor obeys the app's skip and refresh commands; the app's next tracks are still\n"
           "announced. The file is <home>/Library/Preferences/" PELQUIN_SERVICE_ID ".plist\n"
           "(binary); writing keeps the other entries, under a lock (a .lock file beside it)\n"
           "so that writers at the same moment each keep theirs, and a symlink there stays one.\n"
           "A lock another writer holds is waited for, said after 1 s, given up on after 10 s.",
           settings},
  };
  return table;
}

}  // namespace

std::span<const Verb> verbs() { return verbsTable(); }

}  // namespace ctl
