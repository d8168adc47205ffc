// How pelquinctl status shows a checked answer (status_answer.h): one human line an app,
// as listen shows the same strings, or the answer again as one JSON line, its fields in
// the listener's order. Each text ends with a newline.
#pragma once

#include <optional>
#include <string>

#include "desktop/ctl/commands/status_answer.h"

namespace ctl {

// `app`: the one app asked about, for the line saying nothing came from it.
std::string humanStatus(const StatusAnswer& answer, const std::optional<std::string>& app);
std::string jsonStatus(const StatusAnswer& answer);

}  // namespace ctl
