// The listener's lines on standard error: warnings, failure reports, its writer's notes.
#pragma once

#include <string>

namespace ctl {

// "pelquinctl: listen: " and `line`, written without waiting for standard error's reader:
// when standard error is a stuck pipe (2>&1 into a reader that stopped, a journal stream
// that lags), the line is left out rather than the listener held. A line is cut to fit
// in PIPE_BUF, so a descriptor that polls writable takes it whole.
void listenWarning(const std::string& line);

}  // namespace ctl
