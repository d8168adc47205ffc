// One MPRIS player, from the moment a connection owns its name to the moment it does
// not: finds out whether it serves a track list (its first reading's Tracks answers:
// HasTrackList is not trusted, VLC 3 says false and serves one), then follows its
// signals and says what is next whenever that changes, and turns a skip into RemoveTrack.
//
// One reading at a time: changes that come while one is in flight make one more
// reading after it, so a burst of signals costs two readings, not one each.
// Lives on the event loop; dropping it cancels every call in flight.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "desktop/bridge/mpris/bus_call.h"
#include "desktop/bridge/mpris/player_read.h"
#include "desktop/bridge/mpris/player_signals.h"

namespace bridge::mpris {

// What is announced: the next track and its cover file's bytes, when it has one that
// could be read (decoding and fitting it is the announcer's), or nothing.
struct Announcement {
  std::optional<UpNext> next;
  std::optional<std::vector<std::uint8_t>> cover;
};

class Player {
public:
  struct Events {
    // The player serves a track list; true when it is to announce (it has an app id).
    std::function<bool()> servesTrackList;
    std::function<void(const Announcement&)> announce;
    // A line about this player (the caller names it).
    std::function<void(const std::string&)> say;
  };

  Player(sd_bus* bus, std::string name, std::string owner, Events events);
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  const std::string& name() const { return name_; }
  // Announces what is next even when it has not changed.
  void refresh();
  // Removes the track announced as next, if it still is next and the player lets
  // tracks be removed; otherwise one line and nothing.
  void skip();
  // The name has no owner any more: nothing is next, if a track was announced.
  void gone();
  // `line`, the first time this player earns it.
  void tell(const std::string& line);

private:
  bool learnsTrackList(const ReadResult& result);
  void read(bool force);
  void takeRead(const ReadResult& result, const Problems& problems);
  // What a reading of a player that announces changes: the announcement, a second
  // reading, a skip waiting for it.
  void settle(const ReadResult& result);
  void announce(const std::optional<UpNext>& next);
  std::optional<std::vector<std::uint8_t>> cover(const UpNext& next);
  void removeIfEditable(const std::string& track);
  void remove(const std::string& track);

  sd_bus* bus_;
  std::string name_, owner_;
  Events events_;
  std::unique_ptr<PlayerSignals> signals_;
  std::unique_ptr<BusCall> skipCall_;
  std::unique_ptr<PlayerRead> read_;
  bool probing_ = true;  // no reading has told whether it serves a track list yet
  bool active_ = false;  // serves a track list and announces
  bool again_ = false, force_ = false;
  bool retried_ = false;  // the reading before this one found the list moved under it
  std::optional<std::string> skipTarget_;
  std::optional<std::optional<UpNext>> last_;  // outer nothing: nothing announced yet
  std::set<std::string> told_;
};

}  // namespace bridge::mpris
