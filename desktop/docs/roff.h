// The roff both programs' manual pages are written in.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace docs {

// Text for a roff line: backslashes and minus signs escaped, and a leading dot or quote
// kept from reading as a request.
std::string roff(std::string_view text);
std::string upper(std::string_view text);
// `text` with its first letter a capital.
std::string sentence(std::string_view text);
// An option's words bold, its value's (and an argument's) italic.
std::string roffTerm(std::string_view term);
// .TH and the NAME section.
void header(std::ostream& out, std::string_view page, std::string_view summary);
// One .TP entry: `term` in roffTerm's faces, then its text.
void entry(std::ostream& out, std::string_view term, std::string_view text);

}  // namespace docs
