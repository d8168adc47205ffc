/*
 * Keeps one MPD connection waiting in idle and turns each wake-up into a fresh look at what plays
 * next. Control comes in through the descriptor watch or through the app's skip and refresh. Both
 * ways drop the watch, take the connection out of idle, run their commands, then pass through
 * announceNext and waitForChanges. MPD takes no ordinary command while it idles, so that order has
 * to hold. A Lost thrown on the way ends in lose, after which skip and refresh do nothing.
 */
#include "desktop/bridge/mpd/server_session.h"

#include <sys/epoll.h>

#include <cstdio>

#include "desktop/bridge/mpd/next_song.h"
#include "desktop/bridge/mpd/picture.h"
#include "desktop/bridge/mpd/song_text.h"
#include "desktop/shared/cover/cover.h"
#include "desktop/text/terminal_text.h"

namespace bridge::mpd {

namespace {

PlayModes modesOf(const mpd_status& status) {
  PlayModes modes;
  switch (mpd_status_get_single_state(&status)) {
    case MPD_SINGLE_ON: modes.single = Single::On; break;
    case MPD_SINGLE_ONESHOT: modes.single = Single::Oneshot; break;
    default: modes.single = Single::Off; break;
  }
  modes.repeat = mpd_status_get_repeat(&status);
  // libmpdclient gives -1 when there is no such song, so the id then stays unset; 0 counts as an
  // id.
  if (int id = mpd_status_get_song_id(&status); id >= 0) modes.currentId = static_cast<unsigned>(id);
  if (int id = mpd_status_get_next_song_id(&status); id >= 0) modes.nextId = static_cast<unsigned>(id);
  return modes;
}

void say(const std::string& line) { std::fprintf(stderr, "pelquin-bridge: mpd: %s\n", line.c_str()); }

}  // namespace

ServerSession::ServerSession(const Address& address, const std::string& app, SaidOnce& said,
                             std::function<void(const std::string&)> onLost)
    : client_(address), said_(said), onLost_(std::move(onLost)) {
  // MPD keeps this limit per connection, so each new session asks again, before it reads its first
  // picture.
  raiseBinaryLimit(client_);
  say("connected to " + address.shown + " (MPD " + client_.version() + "), as " + app);
  app_ = std::make_unique<AppSession>(app, *this);
  if (!app_->enabled())
    say(app + " is switched off in the settings: not registered, its skip and refresh not obeyed");
}

void ServerSession::start() {
  try {
    announceNext();
    waitForChanges();
  } catch (const Lost& e) {
    lose(e.what());
  }
}

ServerSession::~ServerSession() = default;

void ServerSession::skipNext() {
  outOfIdle([this] {
    if (!announcedId_) return;
    const unsigned id = *announcedId_;
    // The status is read again because the announcement may be old: with 12 announced and the
    // player since moved on to it, next is 13, and 12 must stay in the queue.
    StatusPtr status = client_.status();
    const PlayModes modes = modesOf(*status);
    // A track boundary since the announcement makes another song next (or the announced
    // one current): that song is not the one the user skipped.
    if (nextSongId(modes) != id || modes.currentId == id) {
      say("skip: the song announced as next is not next any more; nothing removed");
      return;
    }
    if (!client_.deleteId(id)) say("skip: MPD did not remove song " + std::to_string(id));
  });
}

void ServerSession::refresh() {
  outOfIdle([this] { announceNext(); });
}

void ServerSession::outOfIdle(const std::function<void()>& work) {
  // The app can still send a command after the connection broke; the client must not be used then.
  if (lost_) return;
  try {
    // The watch lives only while MPD idles: left in place, it could fire on replies that the
    // commands below read themselves.
    idle_.reset();
    client_.noIdle();
    work();
    announceNext();  // whatever the idle had noticed, and what the work changed
    waitForChanges();
  } catch (const Lost& e) {
    lose(e.what());
  }
}

void ServerSession::onChanged() {
  try {
    idle_.reset();
    client_.receiveIdle();
    announceNext();
    waitForChanges();
  } catch (const Lost& e) {
    lose(e.what());
  }
}

void ServerSession::announceNext() {
  StatusPtr status = client_.status();
  std::optional<unsigned> next = nextSongId(modesOf(*status));
  SongPtr song = next ? client_.songById(*next) : nullptr;
  // No next id and no song found for that id end alike: the old id is cleared, so a later skip has
  // nothing to remove.
  if (!song) {
    announcedId_.reset();
    app_->announceNothing();
    return;
  }
  std::string key = keyOf(*song);
  announcedId_ = next;
  // An unchanged song stops here, so a pause, say, does not fetch and fit its picture again.
  if (app_->isAnnounced(key)) return;
  NextTrack track{titleOf(*song), subtitleOf(*song), artworkOf(mpd_song_get_uri(song.get()))};
  app_->announce(std::move(key), track);
}

std::optional<std::vector<std::uint8_t>> ServerSession::artworkOf(const std::string& uri) {
  if (said_.noArtCommands) return std::nullopt;
  Picture picture = songPicture(client_, uri);
  switch (picture.kind) {
    case Picture::Kind::None: return std::nullopt;
    case Picture::Kind::Unsupported:
      // The flag belongs to the owner and outlives this session, so sessions after a reconnect
      // skip the request too.
      said_.noArtCommands = true;
      say("this server has neither readpicture nor albumart: songs are announced without artwork");
      return std::nullopt;
    case Picture::Kind::Refused:
      say("no artwork for " + ctl::quotedText(uri) + ": " + picture.refusal);
      return std::nullopt;
    case Picture::Kind::Found: break;
  }
  cover::Fitted fitted = cover::fitCover(picture.bytes);
  if (fitted.ok()) return std::move(fitted.png);
  say("no artwork for " + ctl::quotedText(uri) + ": its picture is " + fitted.error);
  return std::nullopt;
}

void ServerSession::waitForChanges() {
  client_.sendIdle();
  idle_ = std::make_unique<FdWatch>(client_.fd(), EPOLLIN, [this](std::uint32_t) { onChanged(); });
  // Callers run this inside their try block, so the throw ends in lose like a broken connection.
  if (idle_->error() < 0) throw Lost("cannot watch the connection's descriptor");
}

void ServerSession::lose(const std::string& why) {
  if (lost_) return;
  // Set before the callback, so that onLost_ runs at most once.
  lost_ = true;
  idle_.reset();
  onLost_(why);
}

}  // namespace bridge::mpd
