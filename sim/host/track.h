// The host's track objects ("GPMTrack").
//
//   -title              "@@:"   NSString
//   -albumArtistString  "@@:"   NSString
//   -albumArtURLString  "@@:"   NSString: a file URL, or null for a track without artwork
//   -isEqual:           "B@:@"  the same track of the music library (by id), not the
//                               same title; null and other objects compare unequal
//   -hash               "q@:"   agrees with isEqual:
#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime/class.h"
#include "sim/host/queue_file.h"

namespace host {

inline constexpr const char* kTrackClassName = "GPMTrack";

void registerTrackClass();

// A new track object; its state never changes afterwards.
objc::Id makeTrack(const TrackEntry& entry);

// A number of the track's own, from 1 in the order tracks are made and never reused in
// the process: the MPRIS player's track id, which no later track may take.
std::uint64_t trackNumber(id track);

struct TrackInfo {
  std::string id, title, albumArtist, artURL;
};
// What a track object holds; empty fields for null or an object that is no track.
TrackInfo trackInfo(id track);

// The file URL that names a local file.
std::string fileURL(const std::filesystem::path& absolutePath);

}  // namespace host
