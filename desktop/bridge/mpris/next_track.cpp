/*
 * Picks the next track from the few ids gathered in one pass over the list.
 */
#include "desktop/bridge/mpris/next_track.h"

namespace bridge::mpris {

void TrackScan::add(std::string_view track) {
  ++size_;
  if (!first_) first_.emplace(track);
  // Tested before the match below, so that the current entry is not taken as the one after itself.
  if (takeNext_) {
    after_.emplace(track);
    takeNext_ = false;
  }
  if (!found_ && current_ && track == *current_) found_ = takeNext_ = true;
}

std::optional<std::string> nextTrack(const TrackScan& scan, Loop loop, bool shuffle) {
  if (shuffle || !scan.foundCurrent()) return std::nullopt;
  if (loop == Loop::Track) return scan.current();
  if (scan.afterCurrent()) return scan.afterCurrent();
  if (loop == Loop::Playlist) return scan.first();
  return std::nullopt;
}

}  // namespace bridge::mpris
