#include "desktop/docs/verb_details.h"

#include <sstream>
#include <stdexcept>
#include <string_view>

namespace docs {

using ctl::Verb;

namespace {

std::string trimmed(std::string_view text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

void appendWords(std::string& to, std::string_view words) {
  if (!to.empty()) to += ' ';
  to += trimmed(words);
}

Details parseDetails(const Verb& verb) {
  Details details;
  bool inParagraph = false;
  std::istringstream lines{std::string(verb.details)};
  for (std::string line; std::getline(lines, line);) {
    std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) {
      inParagraph = false;
    } else if (indent == 0) {
      if (!inParagraph) details.paragraphs.emplace_back();
      appendWords(details.paragraphs.back(), line);
      inParagraph = true;
    } else if (indent == 2 && line.find("  ", 2) != std::string::npos) {
      std::size_t gap = line.find("  ", 2);
      details.entries.push_back({line.substr(2, gap - 2), trimmed(line.substr(gap))});
      inParagraph = false;
    } else if (indent > 2 && !details.entries.empty() && !inParagraph) {
      appendWords(details.entries.back().text, line);
    } else {
      throw std::runtime_error("verb " + std::string(verb.name) + ": a details line of no known shape: \"" +
                               line + "\"");
    }
  }
  return details;
}

}  // namespace docs
