// pelquin-bridge's manual page in roff, one section a source, and its sources as verbs
// for the completion.
#pragma once

#include <ostream>
#include <vector>

#include "desktop/ctl/tool.h"

namespace docs {

// The bridge's sources in the shape of pelquinctl's verbs (nothing to run).
std::vector<ctl::Verb> bridgeVerbs();
void bridgePage(std::ostream& out);

}  // namespace docs
