// A program's bash completion, written from its verbs table: the verbs, each verb's
// options, and its arguments (the apps for APP, folders for DIR).
#pragma once

#include <ostream>
#include <span>
#include <string_view>

#include "desktop/ctl/tool.h"

namespace docs {

void completion(std::ostream& out, std::string_view program, std::span<const ctl::Verb> verbs);

}  // namespace docs
