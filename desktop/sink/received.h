// What pelquinctl listen makes of each message, and the one interface every output of
// it implements: human lines, JSON lines, a template, the status book. A new output is
// one more MessageSink, registered with the listener's fan-out (desktop/listen/fanout.h).
// Everything here is a plain value: a sink needs nothing of the platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "desktop/sink/payload_value.h"

namespace ctl {

// A byte buffer of a message, described, and where it was saved when it was.
struct Buffer {
  std::size_t bytes = 0;
  std::optional<std::pair<int, int>> png;  // width, height when the bytes begin as a PNG
  std::optional<std::string> file;
  std::span<const std::uint8_t> data;  // in the message's userInfo, which outlives it
};

// What a sink shows for a next-track message that says nothing is next, unless the
// user chose other words (--nothing-next).
inline constexpr const char* kNothingNext = "Nothing is next";

struct Track {
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  std::optional<std::size_t> artwork;  // its index in the message's buffers
};

// A message of a name and shape this service knows: a registration, or a next-track
// announcement with or without a next track.
struct Received {
  int sequence = 0;    // from 1, counting understood messages
  std::string name;    // the full message name
  std::string sender;  // the sender's unique bus name
  std::string app;
  bool registration = false;
  std::optional<Track> next;  // a next-track message's track; none when nothing is next
  // The whole payload, a dictionary; shared, so that a copy of the message keeps its
  // buffers' data where they point.
  std::shared_ptr<const Value> userInfo = std::make_shared<const Value>(Value{Entries{}});
  // Every byte buffer in userInfo, in the order a depth-first walk meets them (a
  // dictionary's entries in key order).
  std::vector<Buffer> buffers;
  std::chrono::system_clock::time_point at;

  const Buffer* artwork() const {
    if (!next || !next->artwork || *next->artwork >= buffers.size()) return nullptr;
    return &buffers[*next->artwork];
  }
};

// A message this service could not take as one of its own, and why.
struct NotUnderstood {
  std::string sender;
  std::string name;  // empty when none could be read
  std::string reason;
};

class MessageSink {
public:
  virtual ~MessageSink() = default;
  virtual void received(const Received& message) = 0;
  virtual void notUnderstood(const NotUnderstood& message) = 0;
};

// A stage that a message goes through before any sink sees it, and that may add to it
// (the artwork store records where it saved each buffer).
class MessageStage {
public:
  virtual ~MessageStage() = default;
  virtual void prepare(Received& message) = 0;
};

}  // namespace ctl
