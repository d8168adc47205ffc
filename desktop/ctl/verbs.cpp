// The verbs table: what pelquinctl --help prints, and the one source of its manual pages
// and its bash completion (desktop_docs.cpp writes both at build time).
#include <array>

#include "desktop/ctl/tool.h"

namespace ctl {

namespace {

constexpr std::array kVerbs{
    Verb{"listen",
         "[--json | --format TEMPLATE] [--app APP] [--notify [--notify-timeout MS]]\n"
         "       [--artwork-dir DIR] [--count N] [--write-dir DIR]\n"
         "       [--nothing-next TEXT] [--http ADDRESS:PORT [--http-allow-remote]]",
         "become the receiving service and print each message it receives",
         "  --json             one JSON object a line: {\"message\": NAME, \"userInfo\": {...}}\n"
         "  --format TEMPLATE  a line from the Mustache TEMPLATE for each next-track message,\n"
         "                     and for a registration only when TEMPLATE names {{message}};\n"
         "                     fields {{app}}, {{title}}, {{subtitle}}, {{message}},\n"
         "                     {{artwork.bytes}}, {{artwork.width}}, {{artwork.height}},\n"
         "                     {{artwork.file}}; {{#title}}...{{/title}} when there is a title,\n"
         "                     {{^title}}nothing next{{/title}} when not; {{#truncate N}}...\n"
         "                     {{/truncate N}} cuts to N characters; the values inside\n"
         "                     {{#markup}}, {{#json}} or {{#polybar}} are escaped for Pango\n"
         "                     markup, a JSON string or polybar (README: the whole language)\n"
         "  --app APP          show only the app APP's messages (a bundle identifier): lines and\n"
         "                     notifications; status still knows every app's\n"
         "  --notify           also show each next track as a desktop notification, one per app,\n"
         "                     with Skip and Refresh actions where the server has actions;\n"
         "                     text is escaped unless the server shows it plain, and characters\n"
         "                     a server cannot take are replaced: controls by their pictures\n"
         "                     (U+2400..U+2421), noncharacters and bytes that are not UTF-8 by\n"
         "                     U+FFFD\n"
         "  --notify-timeout MS  how long a notification stays (0: until closed); the\n"
         "                     server's own by default\n"
         "  --artwork-dir DIR  save every byte buffer received (the artwork) as a file in DIR,\n"
         "                     which must be writable\n"
         "  --count N          exit after printing N lines for messages understood (with\n"
         "                     --format or --app, a message may print none)\n"
         "  --write-dir DIR    keep, per app, APP.title.txt, APP.artist.txt, APP.json and APP.png\n"
         "                     in DIR for a stream overlay, each replaced whole, never emptied\n"
         "  --nothing-next TEXT  the title file's and the page's text while nothing is next\n"
         "                     (\"Nothing is next\")\n"
         "  --http ADDRESS:PORT  serve the overlay's page at http://ADDRESS:PORT/ (also\n"
         "                     /status.json, /artwork/APP.png, /events); port 0 picks one, and\n"
         "                     \"serving URL\" follows \"listening on NAME\" on standard error\n"
         "  --http-allow-remote  serve on an address other than loopback (127.0.0.1, [::1]),\n"
         "                     which is refused without it\n"
         "Writes \"listening on NAME\" to standard error once it owns the name; one listener\n"
         "runs at a time: a second one exits with status 3. Every name and string shown is\n"
         "escaped: one message is at most one line.\n"
         "A message it does not understand (an unknown name, a payload of another shape or\n"
         "signature) is a line on standard error naming its sender and why; with --json an\n"
         "{\"error\": WHY, \"sender\": NAME, \"message\": NAME} object on standard output. SIGINT\n"
         "or SIGTERM ends it with status 0; the bus going away ends it with one line and status 1.\n"
         "A reader of standard output that falls behind never holds it up: lines wait for it,\n"
         "in order, up to 8 MiB; past that new ones are dropped, as standard error says.\n"
         "Each option is given at most once.",
         listen},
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
    Verb{"settings", "[APP on|off]",
         "print the settings file, or switch APP's registration and commands on or off",
         "  APP  a bundle identifier: ASCII letters, digits, '-' and '.'\n"
         "The library reads the file when the app starts. Off: it neither registers the app\n"
         "nor obeys the app's skip and refresh commands; the app's next tracks are still\n"
         "announced. The file is <home>/Library/Preferences/" PELQUIN_SERVICE_ID ".plist\n"
         "(binary); writing keeps the other entries, under a lock (a .lock file beside it)\n"
         "so that writers at the same moment each keep theirs, and a symlink there stays one.",
         settings},
};

}  // namespace

std::span<const Verb> verbs() { return kVerbs; }

}  // namespace ctl
