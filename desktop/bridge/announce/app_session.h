// One app's session with the service, as one launch of a music app with the library in
// it: what a source (an MPD connection, an MPRIS player) feeds with its next track.
//
// Made when the app's session starts (MPD connected, a player appeared): it reads the
// app's switch in the settings file then; an enabled app is registered and its two
// commands go to the source until the session ends, a disabled one is neither, and its
// next tracks are announced all the same. A repeat of the last announcement is not sent
// again; the refresh command forgets it first, so the source's answer goes out. A
// listener that starts later is told again: the registration (when enabled), then the
// source's answer to a refresh.
// Loop thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/bridge/announce/command_router.h"
#include "desktop/bridge/announce/next_track.h"
#include "desktop/bridge/announce/service_watch.h"

namespace bridge {

// What a source does for the commands. Called on the loop thread, never while the
// session is being made or ended.
class SessionSource {
public:
  // Remove the track last announced as next, if it still is next. Announce nothing for
  // it: the library's skip sends nothing.
  virtual void skipNext() = 0;
  // Announce the next track again (announce() or announceNothing()).
  virtual void refresh() = 0;

protected:
  ~SessionSource() = default;
};

class AppSession final : private CommandTarget, private ServiceStartTarget {
public:
  AppSession(std::string app, SessionSource& source);
  ~AppSession();
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;

  const std::string& app() const noexcept { return app_; }
  bool enabled() const noexcept { return enabled_; }

  // True when `key` (the source's name for a track in one state, its id and tags, say)
  // is what was last announced: the source need not fetch its artwork again.
  bool isAnnounced(std::string_view key) const noexcept { return last_ && last_->track && last_->key == key; }
  // Announces `track` as next, unless `key` was the last announcement.
  void announce(std::string key, const NextTrack& track);
  // Announces that nothing is next, unless that was the last announcement.
  void announceNothing();

private:
  void onSkipNext() override;
  void onManualUpdate() override;
  void onServiceStarted() override;

  std::string app_;
  SessionSource& source_;
  bool enabled_;
  struct Announced {
    bool track;       // false: nothing is next
    std::string key;  // the track's
  };
  std::optional<Announced> last_;  // none before the first announcement and after a refresh
};

}  // namespace bridge
