// One connected MPD as one app's session: it announces what MPD will play next each
// time MPD says something changed (idle: player, queue, options, database), and obeys
// skip and refresh. Between changes it waits in idle on the bridge's loop and does
// nothing. When the connection breaks it calls onLost once with one line and does
// nothing more; its owner then announces that nothing is next and drops it.
// Loop thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/bridge/announce/app_session.h"
#include "desktop/bridge/loop/event_loop.h"
#include "desktop/bridge/mpd/mpd_client.h"

namespace bridge::mpd {

// What is said once for the bridge's whole run, across reconnects.
struct SaidOnce {
  bool noArtCommands = false;
};

class ServerSession final : public SessionSource {
public:
  // Connects and registers the app (when its switch is on); throws Lost when MPD cannot
  // be reached.
  ServerSession(const Address& address, const std::string& app, SaidOnce& said,
                std::function<void(const std::string& why)> onLost);
  // Announces what is next and waits for changes; a failure from here on is onLost's.
  void start();
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  AppSession& app() { return *app_; }

private:
  void skipNext() override;
  void refresh() override;

  // Runs `work` out of idle and back into it; a Lost ends the session.
  void outOfIdle(const std::function<void()>& work);
  void onChanged();
  void announceNext();
  std::optional<std::vector<std::uint8_t>> artworkOf(const std::string& uri);
  void waitForChanges();
  void lose(const std::string& why);

  Client client_;
  SaidOnce& said_;
  std::function<void(const std::string&)> onLost_;
  std::unique_ptr<AppSession> app_;
  std::optional<unsigned> announcedId_;  // the song last announced as next
  bool lost_ = false;
  std::unique_ptr<FdWatch> idle_;  // while MPD is in idle
};

}  // namespace bridge::mpd
