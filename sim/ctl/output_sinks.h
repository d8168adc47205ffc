// The outputs of pelquinctl listen on its standard streams: human lines, JSON lines, or
// a template. A message not understood goes to standard error as a line, except in JSON,
// where it is an {"error": …} object on standard output so that a pipeline sees it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sim/ctl/line_template.h"
#include "sim/ctl/received.h"

namespace ctl {

// One line to standard error, "pelquinctl: listen: " and `line`, flushed.
void listenWarning(const std::string& line);

std::unique_ptr<MessageSink> humanOutput();
std::unique_ptr<MessageSink> jsonOutput();
std::unique_ptr<MessageSink> templateOutput(LineTemplate format);

}  // namespace ctl
