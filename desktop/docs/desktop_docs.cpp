// pelquinctl_docs OUTDIR: writes pelquinctl's manual pages (OUTDIR/man1/pelquinctl.1 and
// one pelquinctl-VERB.1 a verb) and its bash completion (OUTDIR/completions/pelquinctl)
// from the verbs table, at build time, so that --help, the manual and the completion
// never disagree.
//
// A verb's details are read the way --help lays them out: a line "  TERM  TEXT" is an
// option or argument, lines indented deeper continue its text, and unindented lines are
// prose, joined into one paragraph. A line of any other shape fails the build.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ctl/tool.h"
#include "desktop/shared/names.h"

namespace {

namespace fs = std::filesystem;
using ctl::Verb;

// An entry becomes one tagged item on a page, with its text already joined into a single line.
struct Entry {
  std::string term;  // "--format TEMPLATE", "APP"
  std::string text;
};

// Prose and entries are kept apart, so their order relative to each other in the details is lost:
// a page prints all the paragraphs first and the entries under OPTIONS.
struct Details {
  std::vector<std::string> paragraphs;
  std::vector<Entry> entries;
};

// Cuts spaces only, not tabs. A text of nothing but spaces gives an empty string; it must return
// early, as there is no first character to count from. For "  ab " first is 2 and the last is 3,
// so two characters are kept.
std::string trimmed(std::string_view text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Joins with a single space, whatever indent the words had, and puts none in front of the first.
void appendWords(std::string& to, std::string_view words) {
  if (!to.empty()) to += ' ';
  to += trimmed(words);
}

// Goes through the lines once and judges each by its indent and by what came before it.
// inParagraph is true only while the previous line was prose.
Details parseDetails(const Verb& verb) {
  Details details;
  bool inParagraph = false;
  std::istringstream lines{std::string(verb.details)};
  for (std::string line; std::getline(lines, line);) {
    std::size_t indent = line.find_first_not_of(' ');
    // An empty line, or one of spaces, ends the paragraph, so prose after it starts a new one.
    if (indent == std::string::npos) {
      inParagraph = false;
    } else if (indent == 0) {
      // A paragraph is opened only when the line before was not prose; otherwise this line joins
      // the last one.
      if (!inParagraph) details.paragraphs.emplace_back();
      appendWords(details.paragraphs.back(), line);
      inParagraph = true;
    } else if (indent == 2 && line.find("  ", 2) != std::string::npos) {
      // The first double space after the indent ends the term. In "  APP  a bundle identifier" the
      // gap is at 5, so the term is the 3 characters from 2, APP. A single space stays inside the
      // term, as in --format TEMPLATE.
      std::size_t gap = line.find("  ", 2);
      details.entries.push_back({line.substr(2, gap - 2), trimmed(line.substr(gap))});
      inParagraph = false;
    } else if (indent > 2 && !details.entries.empty() && !inParagraph) {
      // The depth does not matter as long as it is over 2, so a text may be lined up under its
      // first line.
      appendWords(details.entries.back().text, line);
    } else {
      // Reached by an indent of 1, by a term with no double space after it, and by a deeper line
      // that has no entry yet or follows prose directly. Throwing ends the program with status 1
      // instead of writing a page that lacks the line.
      throw std::runtime_error("verb " + std::string(verb.name) + ": a details line of no known shape: \"" +
                               line + "\"");
    }
  }
  return details;
}

// ---- manual pages ----

// Text for a roff line: backslashes and minus signs escaped, and a leading dot or quote
// kept from reading as a request.
std::string roff(std::string_view text) {
  // Turns --json into \-\-json, so that the page shows real minus signs that can be copied into a
  // shell. The text must be a single line, since only its first character is checked for a
  // request.
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // The \& prints nothing; it only moves the dot or quote away from the start of the line.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// An option's words bold, its value's (and an argument's) italic.
std::string roffTerm(std::string_view term) {
  // --format TEMPLATE becomes \fB\-\-format\fR \fITEMPLATE\fR. Each word closes its own font, so
  // nothing after the term inherits it.
  std::string out;
  std::istringstream words{std::string(term)};
  for (std::string word; words >> word;) {
    if (!out.empty()) out += ' ';
    out += (word.front() == '-' ? "\\fB" : "\\fI") + roff(word) + "\\fR";
  }
  return out;
}

// The empty quoted field after the section number is the page's date; left empty, it keeps the
// output the same from one build to the next.
void header(std::ostream& out, std::string_view page, std::string_view summary) {
  // No hyphenation: page names and options are never broken across lines.
  out << ".TH " << roff(upper(page)) << " 1 \"\" \"Pelquin\" \"User Commands\"\n"
      << ".nh\n"
      << ".SH NAME\n"
      << roff(page) << " \\- " << roff(summary) << "\n";
}

// .TP takes the next line as the tag and what follows as its body, so a term has to fit on one
// line.
void entry(std::ostream& out, std::string_view term, std::string_view text) {
  out << ".TP\n" << roffTerm(term) << "\n" << roff(text) << "\n";
}

// The one place the name is made: the file, the page's title and the references from the main page
// all use it and so agree.
std::string pageName(const Verb& verb) { return "pelquinctl-" + std::string(verb.name); }

void verbPage(std::ostream& out, const Verb& verb) {
  Details details = parseDetails(verb);
  header(out, pageName(verb), verb.summary);
  out << ".SH SYNOPSIS\n.B pelquinctl " << roff(verb.name) << "\n" << roff(verb.usage) << "\n";
  std::string summary(verb.summary);
  // The table's summaries start in lower case and have no full stop, to suit the help; the page
  // adds both. The summary must not be empty, as front() needs a first character.
  summary.front() = upper(summary.substr(0, 1)).front();
  out << ".SH DESCRIPTION\n" << roff(summary) << ".\n";
  for (const std::string& paragraph : details.paragraphs) out << ".PP\n" << roff(paragraph) << "\n";
  out << ".SH OPTIONS\n";
  for (const Entry& e : details.entries) entry(out, e.term, e.text);
  // Written by hand because no verb's details list it; it also means that OPTIONS is never an
  // empty section.
  entry(out, "--help", "print the usage and these options, and exit");
  out << ".SH SEE ALSO\n.BR pelquinctl (1)\n";
}

void programPage(std::ostream& out) {
  const std::string service(ctl::kServiceIdentifier);
  header(out, "pelquinctl", "the receiving service of Pelquin, and its commands");
  out << ".SH SYNOPSIS\n.B pelquinctl\n.I VERB\n.RI [ ARGS ]\n"
      << ".SH DESCRIPTION\n"
      << roff(
             "pelquinctl is the other end of the library that announces a music app's next queued "
             "track: it receives the app's registration and its announcements over the messaging center "
             "named " +
             service +
             " on the session bus, and posts the library's two commands. The user unit pelquin.service "
             "runs its listener; the bus also starts it when an app sends its first message.")
      << "\n.SH VERBS\n";
  // The usage stands beside the verb in plain type, and the summary leads on to the verb's own
  // page.
  for (const Verb& verb : ctl::verbs())
    out << ".TP\n\\fB" << roff(verb.name) << "\\fR " << roff(verb.usage) << "\n"
        << roff(std::string(verb.summary) + "; see " + pageName(verb) + "(1)") << "\n";
  out << ".SH EXIT STATUS\n";
  entry(out, "0", "success");
  entry(out, "1",
        "the verb could not do its work: no bus, no listener to ask, a settings file that "
        "cannot be read or written");
  entry(out, "2", "bad usage");
  // The number comes from the constant that pelquinctl exits with, so the page follows a change of
  // it.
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
  // Each verb's line ends in a comma because the fixed lines after the loop always follow.
  for (const Verb& verb : ctl::verbs()) out << ".BR " << roff(pageName(verb)) << " (1),\n";
  out << ".BR systemctl (1),\n.BR busctl (1)\n";
}

// ---- bash completion ----

struct Usage {
  std::vector<std::string> options;    // every option, --help included
  std::vector<std::string> valued;     // those that take a value
  std::vector<std::string> dirValued;  // those whose value is a folder
  std::vector<std::string> positionals;
};

// Used for the verb names and for the option lists, which the script splits again at the spaces.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) appendWords(out, w);
  return out;
}

bool isPlaceholder(std::string_view word) {
  return !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_:") == std::string_view::npos;
}

// The words an APP may be: the apps with the verb's command, or every app.
std::string appWords(const Verb& verb) {
  std::string_view word = verb.name == "skip"      ? ctl::kSkipNextWord
                          : verb.name == "refresh" ? ctl::kManualUpdateWord
                                                   : std::string_view();
  std::string out;
  for (auto app : ctl::knownApps(word)) appendWords(out, app);
  return out;
}

// Splits the usage at spaces after blanking the brackets, and drops a bar that stands alone. For
// "[APP] [--json]" this gives one argument, the list of apps, and the options --json and --help. A
// bar inside a word stays until the last branch, where it separates choices for the same argument.
Usage parseUsage(const Verb& verb) {
  std::string text(verb.usage);
  for (char& c : text)
    if (c == '[' || c == ']') c = ' ';
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;)
    if (w != "|") words.push_back(w);
  Usage usage;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.front() == '-') {
      usage.options.push_back(w);
      // The bounds test comes first, as an option may be the last word of the usage.
      if (i + 1 < words.size() && isPlaceholder(words[i + 1])) {
        usage.valued.push_back(w);
        if (words[i + 1] == "DIR") usage.dirValued.push_back(w);
        ++i;
      }
    } else if (w == "APP") {
      usage.positionals.push_back(appWords(verb));
    } else {
      std::string alternatives = w;
      for (char& c : alternatives)
        if (c == '|') c = ' ';
      usage.positionals.push_back(alternatives);
    }
  }
  usage.options.emplace_back("--help");
  return usage;
}

// Gives the pattern of a shell case: two options become "--a | --b", and one stands alone.
std::string caseLabel(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " | ") + w;
  return out;
}

void verbBranch(std::ostream& out, const Verb& verb) {
  Usage usage = parseUsage(verb);
  out << "        " << verb.name << ")\n";
  // The options whose value is not a folder. They need a branch too, or the script would offer an
  // argument's words where a value belongs.
  std::vector<std::string> plain;
  for (const auto& v : usage.valued)
    if (std::find(usage.dirValued.begin(), usage.dirValued.end(), v) == usage.dirValued.end())
      plain.push_back(v);
  if (!usage.valued.empty()) {
    out << "            case $prev in\n";
    if (!usage.dirValued.empty())
      out << "                " << caseLabel(usage.dirValued) << ") _filedir -d; return ;;\n";
    if (!plain.empty()) out << "                " << caseLabel(plain) << ") return ;;\n";
    out << "            esac\n";
  }
  out << "            options='" << joined(usage.options) << "'\n"
      << "            valued='" << joined(usage.valued) << "'\n"
      << "            positionals=(";
  for (std::size_t i = 0; i < usage.positionals.size(); ++i)
    out << (i ? " '" : "'") << usage.positionals[i] << "'";
  out << ")\n            ;;\n";
}

// The script counts from the third word on, since the first two are the program and the verb, and
// leaves out options and their values. With settings APP typed and the next word begun, n is 1, so
// the second list, on and off, is offered. Past the last list it offers nothing.
void completion(std::ostream& out) {
  std::vector<std::string> verbNames;
  for (const Verb& verb : ctl::verbs()) verbNames.emplace_back(verb.name);
  verbNames.emplace_back("--help");
  out << "# bash completion for pelquinctl, written from its verbs table   -*- shell-script -*-\n\n"
      << "_pelquinctl()\n{\n"
      << "    local cur prev words cword\n"
      << "    _init_completion || return\n\n"
      << "    if ((cword == 1)); then\n"
      << "        COMPREPLY=($(compgen -W '" << joined(verbNames) << "' -- \"$cur\"))\n"
      << "        return\n"
      << "    fi\n\n"
      << "    local options valued positionals i n=0\n"
      << "    case ${words[1]} in\n";
  // The branches have to come before the catch-all one, as the shell takes the first pattern that
  // matches.
  for (const Verb& verb : ctl::verbs()) verbBranch(out, verb);
  out << "        *) return ;;\n"
      << "    esac\n\n"
      << "    if [[ $cur == -* ]]; then\n"
      << "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      << "        return\n"
      << "    fi\n"
      << "    # Which argument this word is: the words before it that are no option nor an\n"
      << "    # option's value.\n"
      << "    for ((i = 2; i < cword; i++)); do\n"
      << "        [[ ${words[i]} == -* ]] && continue\n"
      << "        [[ \" $valued \" == *\" ${words[i - 1]} \"* ]] && continue\n"
      << "        ((n++))\n"
      << "    done\n"
      << "    ((n < ${#positionals[@]})) && COMPREPLY=($(compgen -W \"${positionals[n]}\" -- \"$cur\"))\n"
      << "} &&\n"
      << "    complete -F _pelquinctl pelquinctl\n\n"
      << "# ex: filetype=sh\n";
}

// The file is closed before the test, because closing writes out what is still buffered and a full
// disk may show only then. A file that could not be opened fails the same test, so one check
// covers both.
template <class Write>
void writeFile(const fs::path& path, Write&& write) {
  std::ofstream out(path);
  write(out);
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pelquinctl_docs OUTDIR\n");
    return 2;
  }
  // Any failure ends with one line and status 1, which lets the build stop. Files written before
  // it stay where they are.
  try {
    fs::path dir(argv[1]);
    fs::create_directories(dir / "man1");
    fs::create_directories(dir / "completions");
    writeFile(dir / "man1/pelquinctl.1", programPage);
    // The lambda may hold the verb by reference, since writeFile calls it before returning.
    for (const Verb& verb : ctl::verbs())
      writeFile(dir / "man1" / (pageName(verb) + ".1"), [&verb](std::ostream& out) { verbPage(out, verb); });
    writeFile(dir / "completions/pelquinctl", completion);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelquinctl_docs: %s\n", e.what());
    return 1;
  }
  return 0;
}
