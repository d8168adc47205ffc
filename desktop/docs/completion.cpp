/*
 * Turns a table of verbs into a bash completion script. Each verb's usage string is split into
 * options, options with a value, and arguments, and these become one branch of a shell case that
 * sets three variables: options, valued and positionals. The fixed shell code around the branches
 * reads those variables when the user presses Tab, so the names used in a branch and in the code
 * after it must stay the same.
 */
#include "desktop/docs/completion.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ctl/tool.h"
#include "desktop/docs/verb_details.h"
#include "desktop/shared/names.h"

namespace docs {

using ctl::Verb;

namespace {

// Each list of options is part of the one before it: a folder option stands in all three. An
// element of positionals is the whole list of choices for one place, separated by spaces.
struct Usage {
  std::vector<std::string> options;    // every option, --help included
  std::vector<std::string> valued;     // those that take a value
  std::vector<std::string> dirValued;  // those whose value is a folder
  std::vector<std::string> positionals;
};

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) appendWords(out, w);
  return out;
}

// DIR and HOST:PORT pass; on|off and --json do not. The test for empty is needed because a search
// in an empty word finds nothing wrong with it.
bool isPlaceholder(std::string_view word) {
  return !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_:") == std::string_view::npos;
}

// The words an APP may be: the apps with the verb's command, or every app.
std::string appWords(const Verb& verb) {
  // Chosen by the verb's name, so renaming skip or refresh in the table without a change here
  // would quietly offer every known app.
  std::string_view word = verb.name == "skip"      ? ctl::kSkipNextWord
                          : verb.name == "refresh" ? ctl::kManualUpdateWord
                                                   : std::string_view();
  std::string out;
  for (auto app : ctl::knownApps(word)) appendWords(out, app);
  return out;
}

// For "[APP on|off] [--json]" the words are APP, on|off and --json, which give two positionals,
// the app list and "on off", and the options --json and --help.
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
      // The value is skipped along with its option, so it does not count as an argument. Any
      // capital word counts as a value: in "[--json] [APP]" the APP would be taken as belonging to
      // --json.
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

std::string caseLabel(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " | ") + w;
  return out;
}

void verbBranch(std::ostream& out, const Verb& verb) {
  Usage usage = parseUsage(verb);
  out << "        " << verb.name << ")\n";
  std::vector<std::string> plain;
  for (const auto& v : usage.valued)
    if (std::find(usage.dirValued.begin(), usage.dirValued.end(), v) == usage.dirValued.end())
      plain.push_back(v);
  // After an option with a value the branch returns early: a folder option offers folders, any
  // other offers nothing, since its values are not known here. A verb with no such option gets no
  // inner case.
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
  // Each list is quoted so that it stays one array element despite its spaces; the shell's n then
  // picks the list by position.
  for (std::size_t i = 0; i < usage.positionals.size(); ++i)
    out << (i ? " '" : "'") << usage.positionals[i] << "'";
  out << ")\n            ;;\n";
}

}  // namespace

void completion(std::ostream& out, std::string_view program, std::span<const Verb> verbs) {
  std::vector<std::string> verbNames;
  for (const Verb& verb : verbs) verbNames.emplace_back(verb.name);
  verbNames.emplace_back("--help");
  // Appended: GCC 12 at -O3 misreads "_" + string as an overlapping copy.
  std::string function = "_";
  // The program pelquin-bridge gets the function _pelquin_bridge, while the complete line at the
  // end keeps the name as typed.
  function.append(program);
  std::replace(function.begin(), function.end(), '-', '_');
  out << "# bash completion for " << program << ", written from its verbs table   -*- shell-script -*-\n\n"
      << function << "()\n{\n"
      << "    local cur prev words cword\n"
      << "    _init_completion || return\n\n"
      << "    if ((cword == 1)); then\n"
      << "        COMPREPLY=($(compgen -W '" << joined(verbNames) << "' -- \"$cur\"))\n"
      << "        return\n"
      << "    fi\n\n"
      << "    local options valued positionals i n=0\n"
      << "    case ${words[1]} in\n";
  for (const Verb& verb : verbs) verbBranch(out, verb);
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
      << "    complete -F " << function << " " << program << "\n\n"
      << "# ex: filetype=sh\n";
}

}  // namespace docs
