// Whether a delivered message is one this service knows, by name and shape:
//   registerApp  {app: string}
//   nextTrack    {app: string[, metadata: {title: string, subtitle: string, artwork: data}]}
// (any of the three track entries may be missing). Other entries are kept and shown.
#pragma once

#include <string>
#include <variant>

#include "desktop/sink/received.h"

namespace ctl {

// The message as Received (sequence, sender, buffers and time left for the caller to
// fill), or why it is not understood.
std::variant<Received, std::string> understand(const std::string& name, id userInfo);

// "a string", "a dictionary", ... for reasons given about a value.
std::string kindOf(id value);

}  // namespace ctl
