// The verbs table: what pelquinctl --help prints, and the one source of its manual pages
// and its bash completion (desktop_docs.cpp writes both at build time).
#include <array>
#include <string>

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

// The table's fields are string views, which own nothing, so text put together at run time needs
// an owner that stays. The static string is that owner: it is built on the first call and keeps
// its address until the program ends.
const std::string& listenUsage() {
  static const std::string usage = listenSynopsis();
  return usage;
}

// The options come first and the prose after them, joined with nothing in between, so the options'
// help has to end with its own newline; without it the prose would run on from the last option's
// text. The manual page's generator reads the same string line by line, so the option lines and
// the unindented prose must also keep the shapes it knows.
const std::string& listenDetails() {
  static const std::string details = listenOptionsHelp() + std::string(kListenAbout);
  return details;
}

// What a user of --format needs beyond --help, on listen's manual page.
constexpr std::string_view kTemplates =
    "--format takes a Mustache template that makes one line for each next-track message,\n"
    "and for a registration only when it names {{message}}.\n"
    "  {{app}}                 the app's bundle identifier\n"
    "  {{title}}               the next track's title\n"
    "  {{subtitle}}            its album artist\n"
    "  {{message}}             the full message name\n"
    "  {{artwork.bytes}}       the cover's size in bytes; {{artwork.width}} and\n"
    "                          {{artwork.height}} its PNG size, {{artwork.file}} the file it\n"
    "                          was saved as (--artwork-dir)\n"
    "  {{#title}}...{{/title}}  what is inside, only when there is a title (so for every\n"
    "                          field, and artwork)\n"
    "  {{^title}}...{{/title}}  what is inside, only when there is none: nothing is next,\n"
    "                          or a registration\n"
    "  {{#truncate N}}...{{/truncate N}}  what is inside cut to N characters, the last of\n"
    "                          them an ellipsis; a UTF-8 character is one and is never cut\n"
    "  {{#markup}}...{{/markup}}  the values inside escaped for Pango markup (&amp; &lt;\n"
    "                          &gt; &quot; &#39;)\n"
    "  {{#json}}...{{/json}}    the values inside escaped for the inside of a JSON string,\n"
    "                          as --json writes strings\n"
    "  {{#polybar}}...{{/polybar}}  the values inside with each % followed by a zero-width\n"
    "                          space, so that none starts a polybar format tag\n"
    "  {{! NOTE}}              nothing\n"
    "  {{=<% %>=}}             other delimiters from there on\n"
    "\n"
    "A field the message lacks, or holds empty, is missing: it shows as nothing and opens\n"
    "no section. Only values are escaped, never the template's own text, each once and\n"
    "after any truncation: for the terminal as the human lines are, unless a markup, json\n"
    "or polybar section is around it; then for that one, and then for each one further\n"
    "out ({{#json}}{{#markup}}...{{/markup}}{{/json}} is markup inside a JSON string, as\n"
    "waybar reads it).\n"
    "\n"
    "A template that is not well formed is refused at start with its position, status 2:\n"
    "an unknown field, an unclosed tag or section, {{{title}}} and {{&title}} (a value is\n"
    "always escaped), a partial, a function used as a value, a newline (a template makes\n"
    "one line), more than 8 KiB, sections nested more than 16 deep, and a function section\n"
    "inside another after the delimiters changed.";

// A named array at namespace scope because Verb::manual is a span: it points here and copies
// nothing. A further section of listen's manual page is one more element.
constexpr std::array kListenManual{ManualSection{"TEMPLATES", kTemplates}};

// Put together at run time because one status is a constant turned into digits. The pieces around
// the number keep the shape of the other lines, two spaces, the number, two spaces, the meaning.
// The prose in kListenAbout writes the same status out as 3, so a change of the constant has to be
// made there by hand.
const std::string& listenExitStatus() {
  static const std::string text =
      "  0  SIGINT or SIGTERM, or --count lines printed\n"
      "  1  it could not start or go on: no session bus or the bus gone, a folder it cannot\n"
      "     write, an address it cannot serve on\n"
      "  2  bad usage: an unknown or repeated option, a bad value, a template refused\n"
      "  " +
      std::to_string(kNameTakenStatus) +
      "  another listener owns the service's name; the user unit does not restart on it";
  return text;
}

// Shared by skip and refresh, which each post one command. Posting gets no reply, so status 0 says
// that the command went out and nothing about its effect.
constexpr std::string_view kPostExitStatus =
    "  0  posted (whether any app obeys is not known to the sender)\n"
    "  1  no session bus\n"
    "  2  bad usage: APP is not a bundle identifier, or has no such command";

// A static inside a function, so the table is built on the first call, after the listen strings it
// points to, and does not depend on the order in which source files set up their globals. The size
// is written out: a sixth entry without a new size does not compile, but a size larger than the
// entries would leave a blank verb at the end with a null run.
const std::array<Verb, 5>& verbsTable() {
  // The strings are read by programs as well as people. In usage the completion takes brackets as
  // spaces, APP as a list of apps, a dashed word as an option and on|off as two choices for one
  // argument. A capital word right after an option is taken as its value, so APP stands before
  // --json, not after it. In details an option or argument starts after two spaces and ends at the
  // next two, deeper lines continue it, and a line of another shape stops the documentation build.
  static const std::array<Verb, 5> table{
      Verb{"listen", listenUsage(), "become the receiving service and print each message it receives",
           listenDetails(), listenExitStatus(), kListenManual, listen},
      Verb{"status",
           "[APP] [--json]",
           "ask the running listener what it last received from each app",
           "  APP     only this bundle identifier\n"
           "  --json  {\"apps\": {APP: {\"registered\": B, \"next\": {...} or null, ...}}}\n"
           "One line an app: registered or not, the next track (title, album artist, artwork\n"
           "size and file) or that nothing is next, and when the last message came. With no\n"
           "listener running, or an answer that is not a listener's: one line on standard\n"
           "error, status 1. The listener keeps the last 20,000 apps it heard from.",
           "  0  the listener answered\n"
           "  1  no session bus, no listener running, an answer that is not a listener's, or\n"
           "     none within 10 s\n"
           "  2  bad usage",
           {},
           status},
      Verb{"skip",
           "[APP]",
           "post APP's skip-next command: the library removes the next queued track",
           "  APP  a bundle identifier (default com.google.PlayMusic)",
           kPostExitStatus,
           {},
           skip},
      Verb{"refresh",
           "[APP]",
           "post APP's manual-update command: the library announces the next track again",
           "  APP  a bundle identifier (default com.google.PlayMusic)",
           kPostExitStatus,
           {},
           refresh},
      Verb{"settings",
           "[APP on|off] [--json]",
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
           "  0  printed, or switched and written\n"
           "  1  the file cannot be read or written, is not a property list, or its lock was\n"
           "     not had within 10 s\n"
           "  2  bad usage: APP is not a bundle identifier, a state other than on or off",
           {},
           settings},
  };
  // Every call returns the same array, so references to its entries stay valid between calls.
  return table;
}

}  // namespace

// The span points into the static table, so callers may keep it, or a reference to one of its
// verbs, for as long as the program runs. The order of the entries is also the order in which
// verbs appear in the completion.
std::span<const Verb> verbs() { return verbsTable(); }

}  // namespace ctl
