// The players the MPRIS source follows: each name the watch reports, once the process
// behind it is known, becomes a Player; one that serves a track list gets an app id and
// a session of the bridge's, which it announces through, until its name goes.
//
// VLC 3 owns two names from one process, org.mpris.MediaPlayer2.vlc and
// ….vlc.instanceNNN, on two connections that say the same: a name that is another's with
// an instance suffix (or without), owned by the same process, is not followed again.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <systemd/sd-bus.h>

#include "desktop/bridge/mpris/app_id.h"
#include "desktop/bridge/mpris/bus_call.h"
#include "desktop/bridge/mpris/name_watch.h"
#include "desktop/bridge/mpris/player.h"

namespace bridge::mpris {

// What one followed player announces through, for as long as it runs.
class PlayerSession {
public:
  virtual ~PlayerSession() = default;
  virtual void announce(const Announcement& announcement) = 0;
};

class PlayerSet {
public:
  // A session for the app `appId`, driving `player` (its skip and refresh).
  using OpenSession = std::function<std::unique_ptr<PlayerSession>(const std::string& appId, Player& player)>;
  using Say = std::function<void(const std::string& line)>;

  // `only`: a player's name (org.mpris.MediaPlayer2.NAME or NAME) to follow alone, with
  // its .instanceNNN forms; every player when empty.
  PlayerSet(sd_bus* bus, std::string only, OpenSession open, Say say);
  PlayerSet(const PlayerSet&) = delete;
  PlayerSet& operator=(const PlayerSet&) = delete;
  ~PlayerSet();

private:
  struct Followed {
    pid_t pid = 0;  // 0: not known
    std::string appId;
    std::unique_ptr<PlayerSession> session;  // declared before the player: dropped after it
    std::unique_ptr<Player> player;
    std::unique_ptr<BusCall> pidQuery;
  };

  bool wanted(std::string_view name) const;
  void appeared(const std::string& name, const std::string& owner);
  void follow(const std::string& name, const std::string& owner, pid_t pid);
  bool servesTrackList(const std::string& name);
  void gone(const std::string& name);

  sd_bus* bus_;
  std::string only_;
  OpenSession open_;
  Say say_;
  AppIds ids_;
  std::map<std::string, Followed> followed_;
  std::unique_ptr<NameWatch> watch_;  // last: its events reach everything above
};

}  // namespace bridge::mpris
