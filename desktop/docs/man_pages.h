// pelquinctl's manual pages in roff: the program's page and one page a verb.
#pragma once

#include <ostream>
#include <string>

#include "desktop/ctl/tool.h"

namespace docs {

std::string pageName(const ctl::Verb& verb);
void programPage(std::ostream& out);
void verbPage(std::ostream& out, const ctl::Verb& verb);

}  // namespace docs
