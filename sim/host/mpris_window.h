// What the MPRIS player shows of the queue: a window of the current track and the
// kWindowAfter tracks after it, moved with the current track, as the TrackList interface
// recommends for a long queue. A client's copy is kept in step with TrackRemoved and
// TrackAdded while the window keeps some of its tracks, TrackListReplaced when it keeps
// none (a jump); an id outside the window is unknown, as any id not in the list is.
//
// A track's id is its own number (trackNumber), kept while it stays in the queue, so
// neither reading the window nor finding an id in it walks the queue. An id is found by
// its hash, whatever it holds, so that a call naming a great many ids costs little more
// per id than the bus takes to read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <systemd/sd-bus.h>

#include "platform/runtime/class.h"

namespace host {

inline constexpr std::int64_t kWindowAfter = 20;
inline constexpr const char* kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The track id of track number `number`.
std::string trackPath(std::uint64_t number);

// a{sv}: the track id, and for a track its title, album artist and artwork's file URL;
// for null, the no-track id alone.
int appendMetadata(sd_bus_message* m, id track);

struct TrackWindow {
  struct Entry {
    objc::Id track;
    std::uint64_t number;
  };
  std::int64_t first = 0;  // the queue index of entries.front()
  std::vector<Entry> entries;

  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const noexcept {
      return std::hash<std::string_view>{}(path);
    }
  };
  // Each entry's track id, and its offset in entries.
  std::unordered_map<std::string, std::size_t, PathHash, std::equal_to<>> offsets;

  // The window around the queue manager's current track, from the array its lock
  // handed out; empty when the current index is outside the queue.
  static TrackWindow around(id queueManager);
  // The queue index of the entry a track id names, or -1.
  std::int64_t indexOf(const char* trackPath) const;
  bool sameAs(const TrackWindow& other) const;
};

// The signals that bring a client's copy of `before` to `after`, and the invalidation of
// the Tracks property; nothing when the two show the same tracks.
void signalWindowChange(sd_bus* bus, const char* objectPath, const TrackWindow& before,
                        const TrackWindow& after, const std::string& currentPath);

}  // namespace host
