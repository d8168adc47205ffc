// The host as an MPRIS2 media player: what the app on a device publishes through the
// now-playing centre and takes from the remote-command centre, in the form players on
// the Linux desktop speak, so that playerctl and the desktop's media keys drive it.
//
//   bus name   org.mpris.MediaPlayer2.PlayMusic (…PlayMusic.instance<pid> when taken)
//   object     /org/mpris/MediaPlayer2
//   interfaces org.mpris.MediaPlayer2, .Player, .TrackList
//
// A method call does what the matching standard-input command does (Player::obey), on
// the main run loop, so the library sees the same queue changes whichever road they
// take; a call the queue cannot honour (Next on the last track) does nothing. After every
// change of the queue, whoever made it (a command, the track timer, the library's skip),
// the properties that changed are signalled with PropertiesChanged, and a changed track
// list with TrackAdded, TrackRemoved or TrackListReplaced.
//
// Each queue entry has a track id of its own (/org/pelquin/PlayMusic/Track/N), kept while
// the entry stays in the queue. The host changes its queue only by loading it, appending
// and removing, each of which changes its length: a change of length is how the player
// knows the list changed, so that a change of the current track costs no walk through
// the queue.
//
// Lives on the main run loop: start it and destroy it there.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <systemd/sd-bus.h>

#include "platform/runtime/class.h"
#include "sim/host/player.h"
#include "sim/host/track.h"

namespace host {

class MprisPlayer {
public:
  // Serves on a connection of its own to the session bus, dispatched by the main run
  // loop. Null when no bus can be reached; a name that cannot be owned is reported on
  // standard error and the host goes on without it.
  static std::unique_ptr<MprisPlayer> start(Player& player, objc::Id queueManager);
  ~MprisPlayer();
  MprisPlayer(const MprisPlayer&) = delete;
  MprisPlayer& operator=(const MprisPlayer&) = delete;

  // Reads the queue again and signals what changed; from any thread (another thread's
  // change is looked at on the loop).
  void queueChanged();

  // For the vtables' callbacks.
  struct Entry {
    objc::Id track;
    std::uint64_t number;
  };
  struct Now {
    std::int64_t count = 0, current = 0;
    bool playing = false;
    objc::Id track;            // null: no current track
    std::uint64_t number = 0;  // the current track's
  };
  Player& player() { return player_; }
  const Now& now() const { return now_; }
  const std::vector<Entry>& entries() const { return entries_; }
  std::int64_t positionMicroseconds() const;
  // The queue index of the entry a track id names, or -1.
  std::int64_t indexOf(const char* trackPath) const;

private:
  struct Bus;
  struct NameRequest;
  MprisPlayer(Player& player, objc::Id queueManager, std::unique_ptr<Bus> bus);
  void requestName(const std::string& name, bool instanceNext);
  static int onNameReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
  void refresh();
  void refreshEntries();
  void signalListChange(const std::vector<Entry>& before);
  void keepPosition(const Now& before);

  Player& player_;
  objc::Id queueManager_;
  std::unique_ptr<Bus> bus_;
  std::vector<Entry> entries_;                     // the queue as last seen
  std::unordered_map<id, std::uint64_t> numbers_;  // track object -> its entry's number
  std::uint64_t nextNumber_ = 1;
  Now now_;
  bool closing_ = false;
  bool seen_ = false;              // the queue has been read once
  std::int64_t positionBase_ = 0;  // µs played before playingSince_
  std::chrono::steady_clock::time_point playingSince_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for hops to the loop
};

// The track id of entry number `number`.
std::string trackPath(std::uint64_t number);
inline constexpr const char* kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

}  // namespace host
