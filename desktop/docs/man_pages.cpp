/*
 * Renders the verbs table as roff, written piece by piece to a stream the caller opens: one page
 * for the program and one for each verb. Text from the table goes through the escaping helpers
 * before it is written, and a verb's details, manual sections and exit status are first split into
 * paragraphs and entries. That split throws on a line of unknown shape, and the exception leaves
 * the page function, so main prints it and returns 1.
 */
#include "desktop/docs/man_pages.h"

#include <algorithm>
#include <sstream>
#include <string_view>

#include "desktop/docs/roff.h"
#include "desktop/docs/verb_details.h"
#include "desktop/shared/names.h"

namespace docs {

using ctl::Verb;

namespace {

// A section of paragraphs and entries, each entry's term bold as it is typed.
void section(std::ostream& out, std::string_view title, std::string_view text, std::string_view where) {
  out << ".SH " << roff(title) << "\n";
  // `where` goes no further than the parser's error message, so a bad line is reported with the
  // page it belongs to.
  for (const Entry& block : parseBlocks(text, where)) {
    if (block.term.empty())
      out << ".PP\n" << roff(block.text) << "\n";
    else
      out << ".TP\n\\fB" << roff(block.term) << "\\fR\n" << roff(block.text) << "\n";
  }
}

// "pelquinctl VERB" and its usage, whose lines after the first are indented to hang.
void synopsis(std::ostream& out, const Verb& verb) {
  out << ".B pelquinctl " << roff(verb.name) << "\n" << roff(verb.usage) << "\n";
}

}  // namespace

// The one source of a page's name: main makes the file name from it, verbPage its title, and
// programPage its cross-references. The verb "listen" gives "pelquinctl-listen".
std::string pageName(const Verb& verb) { return "pelquinctl-" + std::string(verb.name); }

void verbPage(std::ostream& out, const Verb& verb) {
  // Parsed before anything is written, so details of an unknown shape throw with the page still
  // empty.
  Details details = parseDetails(verb);
  header(out, pageName(verb), verb.summary);
  out << ".SH SYNOPSIS\n";
  synopsis(out, verb);
  // The summary starts in the table as a phrase: sentence() gives the capital and the full stop is
  // added here, so a summary that ended in one would show two.
  out << ".SH DESCRIPTION\n" << roff(sentence(verb.summary)) << ".\n";
  for (const std::string& paragraph : details.paragraphs) out << ".PP\n" << roff(paragraph) << "\n";
  out << ".SH OPTIONS\n";
  for (const Entry& e : details.entries) entry(out, e.term, e.text);
  // Added for every verb, so OPTIONS has at least this entry, and a verb's own details that listed
  // --help would show it twice.
  entry(out, "--help", "print the usage and these options, and exit");
  // A named string, because section() takes a view of it and it must live through the calls below.
  const std::string where = pageName(verb);
  for (const ctl::ManualSection& more : verb.manual) section(out, more.title, more.text, where);
  section(out, "EXIT STATUS", verb.exitStatus, where);
  out << ".SH SEE ALSO\n.BR pelquinctl (1)\n";
}

void programPage(std::ostream& out) {
  const std::string service(ctl::kServiceIdentifier);
  header(out, "pelquinctl", "the receiving service of Pelquin, and its commands");
  out << ".SH SYNOPSIS\n.B pelquinctl\n.I VERB\n.RI [ ARGS ]\n";
  for (const Verb& verb : ctl::verbs()) {
    // Without a break, roff would fill the synopses of successive verbs into one running
    // paragraph.
    out << ".br\n";
    synopsis(out, verb);
  }
  out << ".SH DESCRIPTION\n"
      << roff(
             "pelquinctl is the other end of the library that announces a music app's next queued "
             "track: it receives the app's registration and its announcements over the messaging center "
             "named " +
             service +
             " on the session bus, and posts the library's two commands. The user unit pelquin.service "
             "runs its listener; the bus also starts it when an app sends its first message.")
      << "\n.SH VERBS\n";
  // Each verb's name alone as the term: a synopsis of several lines would run into the text.
  for (const Verb& verb : ctl::verbs())
    out << ".TP\n\\fB" << roff(verb.name) << "\\fR\n"
        << roff(std::string(verb.summary) + "; see " + pageName(verb) + "(1)") << "\n";
  out << ".SH EXIT STATUS\n";
  entry(out, "0", "success");
  entry(out, "1",
        "the verb could not do its work: no bus, no listener to ask, a settings file that "
        "cannot be read or written");
  entry(out, "2", "bad usage");
  // The number comes from the shared constant, so the page follows a change to the status itself.
  entry(out, std::to_string(ctl::kNameTakenStatus),
        "listen only: another listener owns " + service + "; the user unit does not restart on it");
  out << ".SH ENVIRONMENT\n";
  entry(out, "DBUS_SESSION_BUS_ADDRESS", "the session bus");
  entry(out, "HOME", "where the settings file lives");
  out << ".SH FILES\n";
  entry(out, "~/Library/Preferences/" + service + ".plist",
        "the settings file, a binary property list: one boolean an app");
  entry(out, "pelquin.service", "the systemd user unit that runs pelquinctl listen --notify");
  entry(out, service + ".service", "the D-Bus session service file that names the unit");
  out << ".SH SEE ALSO\n";
  // Each name ends in a comma because the systemctl and busctl line always follows the last verb.
  for (const Verb& verb : ctl::verbs()) out << ".BR " << roff(pageName(verb)) << " (1),\n";
  out << ".BR systemctl (1),\n.BR busctl (1)\n";
}

}  // namespace docs
