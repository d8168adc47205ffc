// What pelquinctl listen makes of each message, and the one interface every output of
// it implements: human lines, JSON lines, a template, the status book. A new output is
// one more MessageSink; listen hands each message to all of them.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/foundation.h"

namespace ctl {

// A byte buffer of a message, described, and where it was saved when it was.
struct Buffer {
  std::size_t bytes = 0;
  std::optional<std::pair<int, int>> png;  // width, height when the bytes begin as a PNG
  std::optional<std::string> file;
};

// The buffers of one message, by the data object that holds them.
using Buffers = std::map<const NSData*, Buffer>;

struct Track {
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  const NSData* artwork = nullptr;  // in the message's Buffers when present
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
  const NSDictionary* userInfo = nullptr;
  Buffers buffers;
  std::chrono::system_clock::time_point at;

  const Buffer* artwork() const {
    if (!next || !next->artwork) return nullptr;
    auto it = buffers.find(next->artwork);
    return it == buffers.end() ? nullptr : &it->second;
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

}  // namespace ctl
