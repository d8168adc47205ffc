// A verb's details read the way --help lays them out: a line "  TERM  TEXT" is an option
// or argument, lines indented deeper continue its text, and unindented lines are prose,
// joined into one paragraph. A line of any other shape fails the build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/ctl/tool.h"

namespace docs {

struct Entry {
  std::string term;  // "--format TEMPLATE", "APP"; empty for a paragraph of prose
  std::string text;
};

struct Details {
  std::vector<std::string> paragraphs;
  std::vector<Entry> entries;
};

Details parseDetails(const ctl::Verb& verb);

// Text of the same shape as its paragraphs and entries in the order they come; `where`
// names it when a line fails.
std::vector<Entry> parseBlocks(std::string_view text, std::string_view where);

// `words` added to `to`, a space between them.
void appendWords(std::string& to, std::string_view words);

}  // namespace docs
