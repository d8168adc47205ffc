// pelquinctl's bash completion, written from the verbs table.
#pragma once

#include <ostream>

namespace docs {

void completion(std::ostream& out);

}  // namespace docs
