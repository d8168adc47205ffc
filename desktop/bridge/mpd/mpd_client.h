// One connection to MPD through libmpdclient, as the bridge uses it: requests answered
// within a deadline, and the idle wait left to the bridge's event loop (sendIdle, then
// receiveIdle once the descriptor is readable).
//
// Every failure that leaves the connection unusable (closed, timed out, malformed,
// too large) throws Lost with one line; an error MPD answered with (an ACK) is
// recoverable and is returned. Nothing here prints or holds a password longer than the
// connect. Loop thread.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "desktop/bridge/mpd/mpd_handles.h"

namespace bridge::mpd {

inline constexpr std::chrono::milliseconds kReplyDeadline{3000};

// Where to connect, as MPD's own clients take it: --host, else MPD_HOST (a host name, an
// address, a socket path or "@abstract", each with an optional "password@" before it),
// else libmpdclient's default; --port, else MPD_PORT, else 6600.
struct Address {
  std::optional<std::string> host;  // none: libmpdclient's default
  unsigned port = 0;                // 0: MPD_PORT or the default
  std::optional<std::string> password;
  std::string shown;  // for lines: the host and port, never the password
};
Address addressOf(std::optional<std::string> host, unsigned port);

class Lost : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An ACK from MPD: the command failed, the connection is fine.
struct ServerError {
  mpd_server_error code;
  std::string message;
};

class Client {
public:
  // Connects and sends the password; throws Lost.
  explicit Client(const Address& address);

  mpd_connection* get() const noexcept { return connection_.get(); }
  int fd() const noexcept { return mpd_connection_get_fd(connection_.get()); }
  std::string version() const;

  // Starts a request's deadline; wait() before each read of its reply.
  void startReply() noexcept { replyEnds_ = std::chrono::steady_clock::now() + kReplyDeadline; }
  void wait();
  // After a libmpdclient call: throws Lost for a broken connection, yields MPD's ACK
  // (cleared, so the connection goes on), or nothing when all went well.
  std::optional<ServerError> check(const char* doing);

  StatusPtr status();
  // The queue's song of that id; null when MPD has none.
  SongPtr songById(unsigned id);
  // False when MPD refused (no such id any more).
  bool deleteId(unsigned id);

  void sendIdle();
  // The changed subsystems of an idle that has ended, or of one ended by noIdle().
  unsigned receiveIdle();
  unsigned noIdle();

private:
  ConnectionPtr connection_;
  std::chrono::steady_clock::time_point replyEnds_{};
};

}  // namespace bridge::mpd
