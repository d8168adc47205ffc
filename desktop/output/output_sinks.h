// The outputs of pelquinctl listen on its standard streams: human lines, JSON lines, or
// a template, each printed through the StdoutWriter given (which never waits for the
// reader). A message not understood goes to standard error as a line, except in JSON,
// where it is an {"error": …} object on standard output so that a pipeline sees it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "desktop/output/line_template.h"
#include "desktop/output/stdout_writer.h"
#include "desktop/sink/listen_warning.h"
#include "desktop/sink/received.h"

namespace ctl {

// What listen prints on standard output: a line for each message it shows.
class LineOutput : public MessageSink {
public:
  // Whether received(message) prints a line; --count counts those lines.
  virtual bool shows(const Received& message) const = 0;
};

std::unique_ptr<LineOutput> humanOutput(StdoutWriter& out);
std::unique_ptr<LineOutput> jsonOutput(StdoutWriter& out);
// Only the messages the template prints (LineTemplate::prints).
std::unique_ptr<LineOutput> templateOutput(LineTemplate format, StdoutWriter& out);

}  // namespace ctl
