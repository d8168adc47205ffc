/*
 * Splits the text laid out for --help into blocks by the indent of each line, then sorts a verb's
 * blocks into prose and options. The parser is strict, so a line it cannot place throws instead of
 * landing in the wrong block.
 */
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

std::vector<Entry> parseBlocks(std::string_view text, std::string_view where) {
  std::vector<Entry> blocks;
  bool inParagraph = false;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::size_t indent = line.find_first_not_of(' ');
    // A blank line ends a paragraph but not an entry: a deeper-indented line after it still
    // continues the entry.
    if (indent == std::string::npos) {
      inParagraph = false;
    } else if (indent == 0) {
      if (!inParagraph) blocks.emplace_back();
      appendWords(blocks.back().text, line);
      inParagraph = true;
    } else if (indent == 2 && line.find("  ", 2) != std::string::npos) {
      // The term runs to the first double space, so single spaces stay in it: "  --format TEMPLATE
      // text" has its gap at 19 and gives the term "--format TEMPLATE".
      std::size_t gap = line.find("  ", 2);
      blocks.push_back({line.substr(2, gap - 2), trimmed(line.substr(gap))});
      inParagraph = false;
    } else if (indent > 2 && !blocks.empty() && !blocks.back().term.empty() && !inParagraph) {
      appendWords(blocks.back().text, line);
    } else {
      // Reached by an indent of one, an indent of two with no double space after the term, or a
      // deeper line with no entry above it.
      throw std::runtime_error(std::string(where) + ": a line of no known shape: \"" + line + "\"");
    }
  }
  return blocks;
}

Details parseDetails(const Verb& verb) {
  Details details;
  // Order is kept within each list but not between them: prose that follows an option still joins
  // the paragraphs.
  for (Entry& block : parseBlocks(verb.details, "verb " + std::string(verb.name) + "'s details")) {
    if (block.term.empty())
      details.paragraphs.push_back(std::move(block.text));
    else
      details.entries.push_back(std::move(block));
  }
  return details;
}

}  // namespace docs
