// The app id a player is announced under: its bus name as a bundle identifier, unique
// among the players running at once.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace bridge::mpris {

inline constexpr std::string_view kPlayerNamePrefix = "org.mpris.MediaPlayer2.";

// True for a player's bus name: the prefix and at least one more character.
bool isPlayerName(std::string_view busName);

// The bus name without a trailing ".instanceNNN" (a second process of one player takes
// one), when something of the player's own name is left before it.
std::string_view withoutInstance(std::string_view busName);

// That, every character a bundle identifier may not hold mapped to '-'.
std::string baseAppId(std::string_view busName);

// The ids of the players running now. A player whose base id is taken (a second VLC,
// or a name that differs from another's only in '_' and '-') gets the base and the
// lowest free "-N" from 2 on, so that each keeps its id while it runs.
class AppIds {
public:
  // The id for a new player, now held; nothing when no id of this name passes the
  // bundle-identifier rule (a name so long that its suffix does not fit).
  std::optional<std::string> take(std::string_view busName);
  void release(const std::string& id) { held_.erase(id); }

private:
  std::set<std::string, std::less<>> held_;
};

}  // namespace bridge::mpris
