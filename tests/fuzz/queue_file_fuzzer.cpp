// The host's queue-file reader against arbitrary text: it either refuses the text with a
// QueueError (and no other exception), or yields a queue that keeps its promises (tracks,
// a current index inside them, fetch delays within bounds, absolute artwork paths) and
// reads back the same once written out again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <string_view>

#include "sim/host/queue_file.h"

namespace {

using nlohmann::json;

const std::filesystem::path kBase = "/queues";

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "queue file reader: %s\n", why.c_str());
  std::abort();
}

void checkPromises(const host::QueueEntries& queue) {
  if (queue.tracks.empty()) fail("an empty queue was accepted");
  if (queue.current < 0 || queue.current >= static_cast<std::int64_t>(queue.tracks.size()))
    fail("current " + std::to_string(queue.current) + " outside the queue was accepted");
  for (const host::TrackEntry& track : queue.tracks) {
    if (track.fetchDelayMs < 0 || track.fetchDelayMs > 60000)
      fail("fetch delay " + std::to_string(track.fetchDelayMs) + " was accepted");
    if (track.artwork && !track.artwork->is_absolute())
      fail("artwork " + track.artwork->string() + " is relative");
  }
}

json written(const host::QueueEntries& queue) {
  json tracks = json::array();
  for (const host::TrackEntry& track : queue.tracks) {
    json t = {{"id", track.id},
              {"title", track.title},
              {"albumArtist", track.albumArtist},
              {"fetchDelayMs", track.fetchDelayMs}};
    if (track.artwork) t["artwork"] = track.artwork->string();
    tracks.push_back(std::move(t));
  }
  return {{"current", queue.current}, {"tracks", std::move(tracks)}};
}

bool same(const host::TrackEntry& a, const host::TrackEntry& b) {
  return a.id == b.id && a.title == b.title && a.albumArtist == b.albumArtist && a.artwork == b.artwork &&
         a.fetchDelayMs == b.fetchDelayMs;
}

// Written out and read again from another folder: absolute artwork paths stay put.
void checkReadsBack(const host::QueueEntries& queue) {
  const std::string text = written(queue).dump();
  host::QueueEntries again;
  try {
    again = host::parseQueue(text, "/elsewhere");
  } catch (const host::QueueError& e) {
    fail(std::string("its own queue written out is refused: ") + e.what() + "\n" + text);
  }
  bool equal = again.current == queue.current && again.tracks.size() == queue.tracks.size();
  for (std::size_t i = 0; equal && i < queue.tracks.size(); ++i)
    equal = same(queue.tracks[i], again.tracks[i]);
  if (!equal) fail("read back differently: " + text + "\n  as " + written(again).dump());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  host::QueueEntries queue;
  try {
    queue = host::parseQueue(text, kBase);
  } catch (const host::QueueError&) {
    return 0;
  } catch (const std::exception& e) {
    fail(std::string("an exception other than QueueError: ") + e.what());
  }
  checkPromises(queue);
  checkReadsBack(queue);
  return 0;
}
