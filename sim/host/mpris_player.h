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
// The track list is a window of the queue: the current track and the 20 after it
// (mpris_window.h). Each track has an id of its own (/org/pelquin/PlayMusic/Track/N),
// kept while it stays in the queue; a change, of whatever kind, reads the window again
// and nothing else of the queue, so it costs the same at 4 tracks and at 100,000.
//
// Lives on the main run loop: start it and destroy it there.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

#include "platform/runtime/class.h"
#include "sim/host/mpris_window.h"
#include "sim/host/player.h"
#include "sim/host/queue_manager.h"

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
  struct Now {
    std::int64_t count = 0, current = 0;
    bool playing = false;
    objc::Id track;            // null: no current track
    std::uint64_t number = 0;  // the current track's
  };
  Player& player() { return player_; }
  const Now& now() const { return now_; }
  const TrackWindow& window() const { return window_; }
  std::int64_t positionMicroseconds() const;
  // Reads the queue again and signals what changed; on the loop.
  void refresh();
  // GetTracksMetadata, from the window as the queue is now; on the loop.
  int answerMetadata(sd_bus_message* call);

private:
  struct Bus;
  struct NameRequest;
  MprisPlayer(Player& player, objc::Id queueManager, std::unique_ptr<Bus> bus);
  void requestName(const std::string& name, bool instanceNext);
  static int onNameReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
  void keepPosition(const Now& before);

  Player& player_;
  objc::Id queueManager_;
  std::optional<QueueObserver> observer_;
  std::unique_ptr<Bus> bus_;
  TrackWindow window_;  // as last seen
  Now now_;
  bool closing_ = false;
  bool seen_ = false;              // the queue has been read once
  std::int64_t positionBase_ = 0;  // µs played before playingSince_
  std::chrono::steady_clock::time_point playingSince_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for hops to the loop
};

}  // namespace host
