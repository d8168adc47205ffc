/*
 * Writes the manual page as one forward pass over a stream, so the order of the statements is the
 * order of the sections. The rows of the bridge's sources table are first turned into verbs, the
 * shape the shared parsing and completion code takes. Each of them then gives a synopsis line and
 * a section of its own, whose paragraphs and options are parsed out of the details text that its
 * help uses. The sections on exit status, environment and files are fixed text.
 */
#include "desktop/docs/bridge_page.h"

#include <string>

#include "desktop/bridge/sources.h"
#include "desktop/docs/roff.h"
#include "desktop/docs/verb_details.h"
#include "desktop/shared/names.h"

namespace docs {

using ctl::Verb;

std::vector<Verb> bridgeVerbs() {
  // The exit status and manual fields stay empty and run is null, so these verbs are for reading
  // only: calling run on one would crash.
  std::vector<Verb> verbs;
  for (const auto& source : bridge::sourceVerbs())
    verbs.push_back(Verb{source.name, source.usage, source.summary, source.details, {}, {}, nullptr});
  return verbs;
}

namespace {

void sourceSection(std::ostream& out, const Verb& source) {
  // Parsed before the section's first line goes out, so a details text that is refused leaves no
  // half-written section.
  Details details = parseDetails(source);
  out << ".SS \"" << roff(source.name) << " " << roff(source.usage) << "\"\n"
      << roff(sentence(source.summary)) << ".\n";
  for (const std::string& paragraph : details.paragraphs) out << ".PP\n" << roff(paragraph) << "\n";
  for (const Entry& e : details.entries) entry(out, e.term, e.text);
  // Added here for each source, so a source's details should not list --help too, or it would show
  // twice.
  entry(out, "--help", "print the source's usage and these options, and exit");
}

}  // namespace

void bridgePage(std::ostream& out) {
  // A std::string, because the texts below are joined to it with +.
  const std::string service(ctl::kServiceIdentifier);
  const std::vector<Verb> sources = bridgeVerbs();
  header(out, "pelquin-bridge", "the next track of MPD and of MPRIS players, announced to Pelquin's service");
  out << ".SH SYNOPSIS\n";
  for (const Verb& source : sources)
    out << ".B pelquin-bridge " << roff(source.name) << "\n" << roff(source.usage) << "\n.br\n";
  out << ".SH DESCRIPTION\n"
      << roff(
             "pelquin-bridge plays the library's part for a player the desktop runs: it registers the "
             "player as an app with the receiving service (pelquinctl listen), on the messaging center "
             "named " +
             service +
             ", announces its next track (title, album artist and a 60x60 cover) or that nothing is next, "
             "and obeys the service's two commands for that app: pelquinctl skip removes the announced "
             "track from the player's queue, pelquinctl refresh announces it again. An app switched off "
             "in the settings file is not registered and its commands are not obeyed.")
      << "\n.SH SOURCES\n";
  for (const Verb& source : sources) sourceSection(out, source);
  out << ".SH EXIT STATUS\n";
  entry(out, "0", "stopped by SIGINT or SIGTERM");
  entry(out, "1", "the source could not work: no session bus, a failure it cannot wait out");
  entry(out, "2", "bad usage; the user units do not restart on it");
  out << ".SH ENVIRONMENT\n";
  entry(out, "MPD_HOST", "mpd only: MPD's host or socket path, password@ before it if needed");
  entry(out, "MPD_PORT", "mpd only: MPD's TCP port");
  entry(out, "DBUS_SESSION_BUS_ADDRESS", "the session bus");
  entry(out, "HOME", "where the settings file lives");
  out << ".SH FILES\n";
  entry(out, "~/Library/Preferences/" + service + ".plist",
        "the settings file, read each time an app's session starts");
  entry(out, "pelquin-bridge-mpd.service", "the systemd user unit that runs pelquin-bridge mpd");
  entry(out, "pelquin-bridge-mpris.service", "the systemd user unit that runs pelquin-bridge mpris");
  out << ".SH SEE ALSO\n.BR pelquinctl (1),\n.BR pelquinctl-listen (1),\n.BR pelquinctl-skip (1),\n"
      << ".BR pelquinctl-refresh (1),\n.BR mpd (1),\n.BR systemctl (1)\n";
}

}  // namespace docs
