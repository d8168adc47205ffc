/*
 * Turns plain text into roff that prints as typed, and builds the title, NAME section and tagged
 * entries from it. The escaping works on plain text only: a string that already holds roff, passed
 * through it again, would show its backslashes.
 */
#include "desktop/docs/roff.h"

#include <sstream>

namespace docs {

std::string roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // Checked on the finished string: ".plist" becomes "\&.plist", whose zero-width prefix stops
  // roff from taking the line as a request.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  // ASCII letters only; other bytes, those of UTF-8 characters among them, pass unchanged.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string sentence(std::string_view text) {
  std::string out(text);
  if (!out.empty()) out.front() = upper(out.substr(0, 1)).front();
  return out;
}

std::string roffTerm(std::string_view term) {
  std::string out;
  std::istringstream words{std::string(term)};
  for (std::string word; words >> word;) {
    if (!out.empty()) out += ' ';
    // A word's first character picks its face: "--format TEMPLATE" gives a bold --format and an
    // italic TEMPLATE.
    out += (word.front() == '-' ? "\\fB" : "\\fI") + roff(word) + "\\fR";
  }
  return out;
}

void header(std::ostream& out, std::string_view page, std::string_view summary) {
  // No hyphenation: page names and options are never broken across lines.
  out << ".TH " << roff(upper(page)) << " 1 \"\" \"Pelquin\" \"User Commands\"\n"
      << ".nh\n"
      << ".SH NAME\n"
      << roff(page) << " \\- " << roff(summary) << "\n";
}

void entry(std::ostream& out, std::string_view term, std::string_view text) {
  out << ".TP\n" << roffTerm(term) << "\n" << roff(text) << "\n";
}

}  // namespace docs
