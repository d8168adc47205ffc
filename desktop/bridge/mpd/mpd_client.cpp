/*
 * Puts each libmpdclient request through the same steps: startReply sets one deadline, wait turns
 * what is left of it into the connection's timeout, and check reads the error state afterwards.
 * Where a reply takes several reads, each wait gives only the remaining time. Errors part ways in
 * check: an ACK is cleared and returned, the rest is thrown as Lost, after which the Client should
 * be dropped.
 */
#include "desktop/bridge/mpd/mpd_client.h"

#include <cstdlib>

namespace bridge::mpd {

namespace {

using Clock = std::chrono::steady_clock;

// The subsystems whose changes can change what is next.
constexpr auto kIdleMask =
    static_cast<mpd_idle>(MPD_IDLE_PLAYER | MPD_IDLE_QUEUE | MPD_IDLE_OPTIONS | MPD_IDLE_DATABASE);

std::string shownAddress(const std::optional<std::string>& host, unsigned port) {
  std::string shown = host ? *host : "the default MPD";
  if (host && (host->front() == '/' || host->front() == '@')) return shown;  // a socket: no port
  return shown + ":" + (port ? std::to_string(port) : "6600 (or MPD_PORT)");
}

}  // namespace

Address addressOf(std::optional<std::string> host, unsigned port) {
  Address address;
  if (!host)
    if (const char* env = std::getenv("MPD_HOST"); env && *env) host = env;
  // "password@host"; a leading '@' names an abstract socket, not a password.
  if (host) {
    // "secret@music" splits into password "secret" and host "music"; "@mpd" has its '@' at 0 and
    // stays whole. The first '@' ends the password, so "secret@@mpd" gives the host "@mpd".
    if (auto at = host->find('@'); at != std::string::npos && at > 0) {
      address.password = host->substr(0, at);
      host = host->substr(at + 1);
    }
  }
  if (!port)
    if (const char* env = std::getenv("MPD_PORT"); env && *env) port = static_cast<unsigned>(std::atoi(env));
  address.host = host;
  address.port = port;
  address.shown = shownAddress(host, port);
  return address;
}

Client::Client(const Address& address)
    : connection_(mpd_connection_new(address.host ? address.host->c_str() : nullptr, address.port,
                                     static_cast<unsigned>(kReplyDeadline.count()))) {
  // Null only when memory runs out: a failed connect still yields an object, which holds the error
  // for check to read.
  if (!connection_) throw Lost("out of memory");
  // Connecting was bounded by the timeout passed above; this starts a separate deadline for the
  // password.
  startReply();
  if (auto refused = check("connecting")) throw Lost("MPD refused the connection: " + refused->message);
  if (address.password) {
    wait();
    mpd_run_password(get(), address.password->c_str());
    if (check("sending the password")) throw Lost("MPD refused the password");
  }
}

std::string Client::version() const {
  const unsigned* v = mpd_connection_get_server_version(get());
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

void Client::wait() {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(replyEnds_ - Clock::now());
  // Less than a millisecond left is cut to 0 and counts as over, as libmpdclient takes no timeout
  // of 0. With 2400 ms of the 3000 spent, the next read gets 600.
  if (left.count() <= 0)
    throw Lost("no answer within " + std::to_string(kReplyDeadline.count() / 1000) + " s");
  mpd_connection_set_timeout(get(), static_cast<unsigned>(left.count()));
}

std::optional<ServerError> Client::check(const char* doing) {
  // Only asked for a message when there is an error: libmpdclient aborts otherwise.
  const mpd_error error = mpd_connection_get_error(get());
  if (error == MPD_ERROR_SUCCESS) return std::nullopt;
  if (error == MPD_ERROR_SERVER) {
    // Copied before the clear, which frees the message. If clearing fails, the connection cannot
    // go on and the last throw reports it.
    ServerError ack{mpd_connection_get_server_error(get()), mpd_connection_get_error_message(get())};
    if (mpd_connection_clear_error(get())) return ack;
  }
  if (error == MPD_ERROR_TIMEOUT)
    throw Lost(std::string("no answer within ") + std::to_string(kReplyDeadline.count() / 1000) + " s, " +
               doing);
  if (error == MPD_ERROR_CLOSED) throw Lost(std::string("MPD closed the connection, ") + doing);
  throw Lost(std::string(mpd_connection_get_error_message(get())) + ", " + doing);
}

StatusPtr Client::status() {
  startReply();
  wait();
  StatusPtr status(mpd_run_status(get()));
  // An ACK becomes Lost here, so a caller gets a status or an exception, never null.
  if (auto refused = check("reading the status")) throw Lost("MPD refused the status: " + refused->message);
  if (!status) throw Lost("no status from MPD");
  return status;
}

SongPtr Client::songById(unsigned id) {
  startReply();
  wait();
  SongPtr song(mpd_run_get_queue_song_id(get(), id));
  // An ACK is dropped on purpose, since the null song already says it; a broken connection still
  // throws.
  check("reading a song");
  return song;
}

bool Client::deleteId(unsigned id) {
  startReply();
  wait();
  mpd_run_delete_id(get(), id);
  return !check("deleting a song");
}

void Client::sendIdle() {
  startReply();
  wait();
  // No other request may go out on this connection until receiveIdle or noIdle has read the
  // answer.
  mpd_send_idle_mask(get(), kIdleMask);
  check("waiting for changes");
}

unsigned Client::receiveIdle() {
  startReply();
  wait();
  // false keeps the timeout in force, so a half-sent answer cannot hold the loop past the
  // deadline.
  const unsigned changed = mpd_recv_idle(get(), false);
  check("reading the changes");
  return changed;
}

unsigned Client::noIdle() {
  startReply();
  wait();
  // Changes may have come in before the idle was ended; they are returned here and not reported
  // again.
  const unsigned changed = mpd_run_noidle(get());
  check("ending the wait for changes");
  return changed;
}

}  // namespace bridge::mpd
