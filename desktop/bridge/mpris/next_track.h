// Which track a player with a track list plays after the current one, by the order of
// its Tracks and its LoopStatus and Shuffle, as MPRIS defines them. Nothing is a guess:
// where the list's order is not the play order (Shuffle), nothing is next.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bridge::mpris {

// LoopStatus; a player without the property loops as None does.
enum class Loop { None, Track, Playlist };

// What of a Tracks list the rule needs, taken as the list is read entry by entry, so that
// a list of any length costs three ids: the first, the current one's first place and
// the entry right after it.
class TrackScan {
public:
  explicit TrackScan(std::optional<std::string> current) : current_(std::move(current)) {}
  void add(std::string_view track);

  const std::optional<std::string>& current() const { return current_; }
  bool foundCurrent() const { return found_; }
  const std::optional<std::string>& first() const { return first_; }
  const std::optional<std::string>& afterCurrent() const { return after_; }
  std::size_t size() const { return size_; }

private:
  std::optional<std::string> current_;
  std::optional<std::string> first_, after_;
  bool found_ = false, takeNext_ = false;
  std::size_t size_ = 0;
};

// The id of the next track, or nothing: the entry after the current one; at the end,
// the first entry when the playlist loops. A looping track plays itself again, wherever
// it is. A current track missing from the list (or none) has nothing after it.
std::optional<std::string> nextTrack(const TrackScan& scan, Loop loop, bool shuffle);

}  // namespace bridge::mpris
