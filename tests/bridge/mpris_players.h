// The MPRIS source's set of players on a private bus, on an event loop of the test's
// own, with the app ids they take and what they announce and say recorded: the source
// without the service's side, so that a player of the test's own (mpris_fake_player.h) can do on
// cue what real ones do now and then.
#pragma once

#include <systemd/sd-event.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/bus_ptr.h"
#include "desktop/bridge/mpris/player.h"
#include "desktop/bridge/mpris/player_set.h"
#include "desktop/bridge/mpris/player_signals.h"
#include "tests/support/bus_test.h"

namespace bridge::mpris::test {

using namespace std::chrono_literals;

inline constexpr auto kPatience = 10000ms;
inline constexpr auto kQuietPeriod = 400ms;

struct EventUnref {
  void operator()(sd_event* e) const noexcept { sd_event_unref(e); }
};
using EventPtr = std::unique_ptr<sd_event, EventUnref>;

// "nothing", the next track's id, or "(none came)".
inline std::string idOf(const std::optional<Announcement>& a) {
  if (!a) return "(none came)";
  return a->next ? a->next->id : "nothing";
}

class MprisPlayers : public pelquin::test::BusTest {
protected:
  void SetUp() override;
  void TearDown() override;

  sd_event* loop() { return loop_.get(); }
  // Runs the loop until `done` holds; false when `timeout` passes first.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience);
  // True when nothing is announced for `period` of running the loop.
  bool quietFor(std::chrono::milliseconds period = kQuietPeriod);
  // The next announcement not yet taken; fails the test when none comes.
  std::optional<Announcement> next(std::chrono::milliseconds timeout = kPatience);
  // Follows the players anew, only `name` (as --player takes it) when not empty, with
  // nothing recorded yet.
  void watch(const std::string& name);
  // True once a line containing `text` was said (of any player).
  bool said(const std::string& text);
  // The player of the session of `appId`, or null.
  Player* player(const std::string& appId);
  sd_bus* bridgeBus() { return bus_.get(); }

  std::vector<Announcement> announced;
  std::vector<std::string> appIds;  // of the sessions opened, in order
  std::vector<std::string> lines;
  std::map<std::string, Player*> players;  // by app id, while the session lasts

private:
  EventPtr loop_;
  sim::BusPtr bus_;
  std::unique_ptr<PlayerSet> set_;
  std::size_t taken_ = 0;
};

}  // namespace bridge::mpris::test
