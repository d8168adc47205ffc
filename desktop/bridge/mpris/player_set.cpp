/*
 * Follows each wanted player from the moment its name appears until it is gone, and gives those
 * that serve a track list a session to announce through. NameWatch reports a name, its process id
 * is asked for, and follow() makes a Player unless the same process is followed already under a
 * like name. The Player later calls servesTrackList(), which takes an app id and opens the
 * session. followed_ holds all of this by bus name, and gone() takes it apart.
 */
#include "desktop/bridge/mpris/player_set.h"

namespace bridge::mpris {

PlayerSet::PlayerSet(sd_bus* bus, std::string only, OpenSession open, Say say)
    : bus_(bus), open_(std::move(open)), say_(std::move(say)) {
  // A short name gets the prefix: vlc becomes org.mpris.MediaPlayer2.vlc, while a full name stays
  // as given.
  if (!only.empty() && !isPlayerName(only)) only = std::string(kPlayerNamePrefix) + only;
  only_ = std::move(only);
  watch_ = std::make_unique<NameWatch>(
      bus_, [this](std::string_view name) { return wanted(name); },
      NameWatch::Events{
          .appeared = [this](const std::string& name, const std::string& owner) { appeared(name, owner); },
          .gone = [this](const std::string& name) { gone(name); },
          .failed = say_,
      });
}

PlayerSet::~PlayerSet() {
  // The watch goes first, so that no name is reported while the entries are cleared. Both happen
  // before the other members are destroyed, since the callbacks of players use them.
  watch_.reset();
  followed_.clear();
}

bool PlayerSet::wanted(std::string_view name) const {
  if (!isPlayerName(name)) return false;
  // With only_ at org.mpris.MediaPlayer2.vlc, the name org.mpris.MediaPlayer2.vlc.instance7 is
  // accepted too.
  return only_.empty() || name == only_ || withoutInstance(name) == only_;
}

// The process first: whether this name is another of a player followed already.
void PlayerSet::appeared(const std::string& name, const std::string& owner) {
  int r = 0;
  auto call = newMethodCall(bus_, kBusDriver, kBusDriverPath, kBusDriver, "GetConnectionUnixProcessID", r);
  Followed& entry = followed_[name];
  if (call && sd_bus_message_append_basic(call.get(), 's', owner.c_str()) >= 0) {
    entry.pidQuery = BusCall::start(
        bus_, call.get(),
        [this, name, owner](sd_bus_message* reply) {
          std::uint32_t pid = 0;
          if (sd_bus_message_is_method_error(reply, nullptr) ||
              sd_bus_message_read_basic(reply, 'u', &pid) <= 0)
            pid = 0;
          follow(name, owner, static_cast<pid_t>(pid));
        },
        r);
  }
  if (!entry.pidQuery) follow(name, owner, 0);
}

void PlayerSet::follow(const std::string& name, const std::string& owner, pid_t pid) {
  Followed& entry = followed_[name];
  entry.pidQuery.reset();
  entry.pid = pid;
  // If one process owns both org.mpris.MediaPlayer2.vlc and its .instance7 name, the one handled
  // second gets a line and no player. Two processes with like names are both followed.
  for (const auto& [other, followed] : followed_) {
    if (other == name || !followed.player || pid == 0 || followed.pid != pid ||
        withoutInstance(other) != withoutInstance(name))
      continue;
    std::string line = name;
    line += ": the same player as ";
    line += other;
    say_(line += ", which is followed");
    return;
  }
  Player::Events events{
      .servesTrackList = [this, name] { return servesTrackList(name); },
      .announce =
          [this, name](const Announcement& announcement) {
            if (auto& session = followed_[name].session) session->announce(announcement);
          },
      .say = [this, name](const std::string& line) { say_(name + ": " + line); },
  };
  entry.player = std::make_unique<Player>(bus_, name, owner, std::move(events));
}

bool PlayerSet::servesTrackList(const std::string& name) {
  Followed& entry = followed_[name];
  auto id = ids_.take(name);
  if (!id) {
    say_(name +
         ": its name makes no app id (a bundle identifier of at most 255 characters): nothing announced");
    return false;
  }
  entry.appId = *id;
  // The player is set by now: it calls this from a reading's reply, which the event loop delivers
  // after follow() has stored it. A null session makes the player inactive, and it drops its
  // signals.
  entry.session = open_(*id, *entry.player);
  return entry.session != nullptr;
}

void PlayerSet::gone(const std::string& name) {
  auto found = followed_.find(name);
  if (found == followed_.end()) return;
  Followed& entry = found->second;
  // Comes before the session is dropped, because a player with a track announced sends an empty
  // announcement through it. There is no player while the process id is awaited or for a second
  // name of one process.
  if (entry.player) entry.player->gone();
  entry.player.reset();
  entry.session.reset();
  // The id is empty for a player that never got one; otherwise it is given back for a later
  // player.
  if (!entry.appId.empty()) ids_.release(entry.appId);
  followed_.erase(found);
}

}  // namespace bridge::mpris
