/*
 * Turns listen's arguments into a ListenOptions and builds the synopsis and the help text, all
 * from one constexpr table, kOptions. A row carries the function that stores its option, after
 * whatever check the value needs, so the parsing loop knows no option by name. Parsing applies the
 * fallbacks first, then walks the arguments, and checks the bonds between neighbouring rows last,
 * since these depend on the whole set given. Bad input leaves as a UsageError, so a caller gets
 * either complete options or none.
 */
#include "desktop/listen/listen_options.h"

#include <array>
#include <charconv>
#include <set>

#include "desktop/shared/bundle_identifier.h"
#include "desktop/text/terminal_text.h"

namespace ctl {

namespace {

using Shape = ListenOption::Shape;

long parseCount(std::string_view text) {
  long count = 0;
  // from_chars skips no spaces and takes no plus sign, and it stops at the first character that
  // does not fit. Comparing end with the end of the text is therefore what refuses "12x", which
  // would otherwise count as 12. Empty text and a number too large for long both come back in ec,
  // and "0" parses but falls to the count < 1 test.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (ec != std::errc() || end != text.data() + text.size() || count < 1)
    throw UsageError("listen: --count needs a whole number above 0, not \"" + std::string(text) + "\"");
  return count;
}

std::string parseApp(std::string_view text) {
  if (!sim::isBundleIdentifier(text))
    throw UsageError("listen: --app needs a bundle identifier (letters, digits, '-' and '.'), not " +
                     quotedText(text));
  return std::string(text);
}

// Unlike --count, 0 is accepted here. The type sets the upper limit: 2147483647 is the largest
// value taken, and 2147483648 is refused through ec instead of wrapping round to a negative
// timeout.
std::int32_t parseNotifyTimeout(std::string_view text) {
  std::int32_t ms = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (ec != std::errc() || end != text.data() + text.size() || ms < 0)
    throw UsageError(
        "listen: --notify-timeout needs a whole number of milliseconds (0: never expire), not \"" +
        std::string(text) + "\"");
  return ms;
}

LineTemplate parseFormat(std::string_view text) {
  auto made = LineTemplate::make(text);
  if (auto* refused = std::get_if<TemplateRefusal>(&made))
    throw UsageError("listen: --format: " + refused->why);
  // The refusal was ruled out above, so std::get cannot throw here, and the template is moved out
  // of the local variant.
  return std::move(std::get<LineTemplate>(made));
}

// Shared by two rows, so the option's name is passed in for the message. Only an empty name is
// refused here; whether the folder exists or can be written is not looked at.
std::string parseFolder(std::string_view option, std::string_view text) {
  if (text.empty()) throw UsageError("listen: " + std::string(option) + " needs a folder, not an empty name");
  return std::string(text);
}

// Returns true or throws, never false: without --fault the row's function does not run and
// slowWrites keeps its default.
bool parseFault(std::string_view text) {
  if (text != "slow-writes")
    throw UsageError("listen: --fault knows slow-writes only, not " + quotedText(text));
  return true;
}

// A bond means the row directly above, whatever that is: a row put between --notify and
// --notify-timeout would take over the bond. The lambdas capture nothing, which lets them convert
// to the plain function pointer in set and the table stay constexpr. An empty second column makes
// the row a flag, whose function ignores the text it is passed.
constexpr std::array kOptions{
    ListenOption{"--json", "", "one JSON object a line: {\"message\": NAME, \"userInfo\": {...}}",
                 Shape::Alone, "", [](ListenOptions& o, std::string_view) { o.json = true; }},
    ListenOption{"--format", "TEMPLATE",
                 "a line from the Mustache TEMPLATE for each next-track message,\n"
                 "and for a registration only when TEMPLATE names {{message}};\n"
                 "fields {{app}}, {{title}}, {{subtitle}}, {{message}},\n"
                 "{{artwork.bytes}}, {{artwork.width}}, {{artwork.height}},\n"
                 "{{artwork.file}}; {{#title}}...{{/title}} when there is a title,\n"
                 "{{^title}}nothing next{{/title}} when not; {{#truncate N}}...\n"
                 "{{/truncate N}} cuts to N characters; the values inside\n"
                 "{{#markup}}, {{#json}} or {{#polybar}} are escaped for Pango\n"
                 "markup, a JSON string or polybar (the whole language: TEMPLATES\n"
                 "in pelquinctl-listen(1))",
                 Shape::OrPrevious, "",
                 [](ListenOptions& o, std::string_view v) { o.format = parseFormat(v); }},
    ListenOption{"--app", "APP",
                 "show only the app APP's messages (a bundle identifier): lines and\n"
                 "notifications; status still knows every app's",
                 Shape::Alone, "", [](ListenOptions& o, std::string_view v) { o.app = parseApp(v); }},
    ListenOption{"--notify", "",
                 "also show each next track as a desktop notification, one per app,\n"
                 "with Skip and Refresh actions where the server has actions;\n"
                 "text is escaped unless the server shows it plain, and characters\n"
                 "a server cannot take are replaced: controls by their pictures\n"
                 "(U+2400..U+2421), noncharacters and bytes that are not UTF-8 by\n"
                 "U+FFFD, bidirectional controls by their escape (\\u202e)",
                 Shape::Alone, "", [](ListenOptions& o, std::string_view) { o.notify = true; }},
    ListenOption{"--notify-timeout", "MS",
                 "how long a notification stays (0: until closed); the\n"
                 "server's own by default",
                 Shape::InsidePrevious, "",
                 [](ListenOptions& o, std::string_view v) { o.notifyTimeoutMs = parseNotifyTimeout(v); }},
    ListenOption{"--artwork-dir", "DIR",
                 "save every byte buffer received (the artwork) as a file in DIR,\n"
                 "which must be writable",
                 Shape::Alone, "",
                 [](ListenOptions& o, std::string_view v) {
                   o.artworkDir = parseFolder("--artwork-dir", v);
                 }},
    ListenOption{"--count", "N",
                 "exit after printing N lines for messages understood (with\n"
                 "--format or --app, a message may print none)",
                 Shape::Alone, "", [](ListenOptions& o, std::string_view v) { o.count = parseCount(v); }},
    ListenOption{"--write-dir", "DIR",
                 "keep, per app, APP.title.txt, APP.artist.txt, APP.json and APP.png\n"
                 "in DIR for a stream overlay, each replaced whole, never emptied",
                 Shape::Alone, "",
                 [](ListenOptions& o, std::string_view v) { o.writeDir = parseFolder("--write-dir", v); }},
    ListenOption{"--nothing-next", "TEXT", "the title file's and the page's text while nothing is next",
                 Shape::Alone, kNothingNext,
                 [](ListenOptions& o, std::string_view v) { o.nothingNext = std::string(v); }},
    ListenOption{"--http", "ADDRESS:PORT",
                 "serve the overlay's page at http://ADDRESS:PORT/ (also\n"
                 "/status.json, /artwork/APP.png, /events); port 0 picks one, and\n"
                 "\"serving URL\" follows \"listening on NAME\" on standard error",
                 Shape::Alone, "", [](ListenOptions& o, std::string_view v) { o.http = std::string(v); }},
    ListenOption{"--http-allow-remote", "",
                 "serve on an address other than loopback (127.0.0.1, [::1]),\n"
                 "which is refused without it",
                 Shape::InsidePrevious, "",
                 [](ListenOptions& o, std::string_view) { o.httpAllowRemote = true; }},
    ListenOption{"--fault", "NAME", "a test aid: slow-writes writes every file in two halves 300 us\napart",
                 Shape::Alone, "",
                 [](ListenOptions& o, std::string_view v) { o.slowWrites = parseFault(v); }},
};

std::string term(const ListenOption& option) {
  return option.value.empty() ? std::string(option.name)
                              : std::string(option.name) + " " + std::string(option.value);
}

// Matches the whole argument, so "--count=5" and a shortened "--cou" find nothing. The pointer
// leads into the static table and stays valid.
const ListenOption* optionNamed(std::string_view name) {
  for (const ListenOption& option : kOptions)
    if (option.name == name) return &option;
  return nullptr;
}

// Each row's bond to the one before it, checked once every option is read.
void checkBonds(const std::set<std::string_view>& given) {
  // Starts at 1 because the first row has nothing before it; a bond set on that row would go
  // unchecked.
  for (std::size_t i = 1; i < kOptions.size(); ++i) {
    const ListenOption& option = kOptions[i];
    const ListenOption& before = kOptions[i - 1];
    if (!given.contains(option.name)) continue;
    // Only the later row of a pair carries the bond, yet the test covers both orders on the
    // command line, because given is a set: --format X --json is refused just as --json --format X
    // is.
    if (option.shape == Shape::OrPrevious && given.contains(before.name))
      throw UsageError("listen: " + std::string(before.name) + " and " + std::string(option.name) +
                       " exclude each other");
    if (option.shape == Shape::InsidePrevious && !given.contains(before.name))
      throw UsageError("listen: " + std::string(option.name) + " needs " + term(before));
  }
}

// Synopsis lines break before a group that would take one past this many characters.
constexpr std::size_t kSynopsisWidth = 64;
constexpr std::string_view kSynopsisIndent = "\n       ";  // under "usage: pelquinctl listen"

}  // namespace

std::span<const ListenOption> listenOptionTable() { return kOptions; }

std::string listenSynopsis() {
  std::vector<std::string> groups;
  for (const ListenOption& option : kOptions) {
    // Appended piece by piece: GCC 12 at -O3 takes "[" + a string for an overlapping copy.
    std::string piece(option.shape == Shape::OrPrevious ? " | " : "[");
    // A group is its first row in brackets, and bonded rows go in just before its closing bracket.
    // "[--json]" takes " | --format TEMPLATE" and becomes "[--json | --format TEMPLATE]";
    // "[--notify]" takes " [--notify-timeout MS]" and becomes "[--notify [--notify-timeout MS]]".
    // An alternative gets no brackets of its own, as it shares those of the group.
    piece.append(term(option));
    if (option.shape != Shape::OrPrevious) piece.append("]");
    if (option.shape == Shape::Alone || groups.empty())
      groups.push_back(std::move(piece));
    else
      groups.back().insert(groups.back().size() - 1,
                           option.shape == Shape::InsidePrevious ? " " + piece : piece);
  }
  std::string text;
  std::size_t lineLength = 0;
  for (const std::string& group : groups) {
    // The 1 is the space between groups. After "[--json | --format TEMPLATE] [--app APP]", 40
    // characters, the 32 of the --notify group would make 73, so it starts a new line. The
    // lineLength > 0 test keeps a break from coming before the first group, and a group wider than
    // the limit simply gets a line to itself. The indent is not counted.
    if (lineLength > 0 && lineLength + 1 + group.size() > kSynopsisWidth) {
      text += kSynopsisIndent;
      lineLength = 0;
    } else if (lineLength > 0) {
      text += ' ';
      ++lineLength;
    }
    text += group;
    lineLength += group.size();
  }
  return text;
}

std::string listenOptionsHelp() {
  constexpr std::size_t kColumn = 21;  // where each option's text begins
  std::string text;
  for (const ListenOption& option : kOptions) {
    std::string line = "  " + term(option);
    // Pads to column 21 while that leaves at least two spaces: "  --count N" has 11 characters and
    // gets 10 more. "  --notify-timeout MS" already fills 21, so it gets two spaces and its first
    // help line starts at 23, with the later ones still at 21.
    line.append(line.size() + 2 <= kColumn ? kColumn - line.size() : 2, ' ');
    std::string help(option.help);
    // Added before the loop below, so that the fallback's line is indented like any other
    // continuation line.
    if (!option.fallback.empty()) help += "\n(\"" + std::string(option.fallback) + "\")";
    for (char c : help) {
      line += c;
      if (c == '\n') line.append(kColumn, ' ');
    }
    text += line + "\n";
  }
  return text;
}

ListenOptions parseListenOptions(Arguments args) {
  ListenOptions options;
  OptionsGiven given("listen");
  // Holds views of the names in the static table, not of the arguments, for checkBonds to look up.
  std::set<std::string_view> seen;
  // Fallbacks go through the same function as a typed value, and before the arguments, so that a
  // given option overwrites them. They are not entered in seen: a fallback does not count as given
  // when the bonds are checked.
  for (const ListenOption& option : kOptions)
    if (!option.fallback.empty()) option.set(options, option.fallback);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ListenOption* option = optionNamed(args[i]);
    if (!option) throw UsageError("listen: unknown argument \"" + std::string(args[i]) + "\"");
    given.note(option->name);
    seen.insert(option->name);
    if (option->value.empty()) {
      option->set(options, {});
      continue;
    }
    // Checked before ++i below, which would otherwise read past the end. The next argument is the
    // value whatever it looks like: --nothing-next --json sets the text to "--json" and does not
    // turn JSON on. An empty argument also counts as a value, and the row's function decides
    // whether it will do.
    if (i + 1 == args.size()) throw UsageError("listen: " + std::string(option->name) + " needs a value");
    option->set(options, args[++i]);
  }
  checkBonds(seen);
  return options;
}

}  // namespace ctl
