// The queue file and the tracks in it, as plain data.
//
//   {"current": 0, "tracks": [{"title": "…", "albumArtist": "…", "artwork": "cover.png",
//                              "fetchDelayMs": 0, "id": "…"}, …]}
//
// "title" and "albumArtist" are required strings; "artwork" (a PNG, relative to the
// queue file), "fetchDelayMs" (how long the image fetcher takes for it) and "id" (the
// track's identity in the music library; a fresh one when left out) are optional.
// Unknown keys are errors, so a misspelt key does not pass unnoticed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct TrackEntry {
  std::string id;
  std::string title;
  std::string albumArtist;
  std::optional<std::filesystem::path> artwork;  // absolute
  std::int64_t fetchDelayMs = 0;
};

struct QueueEntries {
  std::int64_t current = 0;
  std::vector<TrackEntry> tracks;
};

// What is wrong with a queue file or a track, in words for its author.
class QueueError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Reads and checks the queue file: a non-empty track list, `current` inside it.
QueueEntries readQueueFile(const std::filesystem::path& file);
// The same for the file's text; artwork paths are relative to `base`.
QueueEntries parseQueue(std::string_view text, const std::filesystem::path& base);
// One track from its JSON text; artwork paths are relative to `base`.
TrackEntry parseTrack(std::string_view text, const std::filesystem::path& base);

}  // namespace host
