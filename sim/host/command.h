// The commands the host reads on standard input, one a line.
//
//   next | previous | jump N | append JSON-TRACK | remove N | play | pause | queue |
//   await N | quit
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "sim/host/queue_file.h"

namespace host {

enum class Action { Next, Previous, Jump, Append, Remove, Play, Pause, Queue, Await, Quit };

struct Command {
  Action action;
  std::int64_t index = 0;  // jump, remove; await: a track count
  TrackEntry track;        // append
};

// A command, or the reason the line is not one. Artwork of an appended track is
// relative to `base` (the queue file's folder).
std::variant<Command, std::string> parseCommand(std::string_view line, const std::filesystem::path& base);

}  // namespace host
