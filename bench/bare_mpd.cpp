/*
 * Turns one change in MPD into one next-track message on the session bus. The constructor connects
 * to both, raises the chunk limit and leaves the MPD connection waiting in idle.
 * announceNextChange then takes the idle reply, asks for the next song and its picture over that
 * same connection, sends the message and enters idle again.
 */
#include "bench/bare_mpd.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "desktop/shared/cover/cover.h"

namespace bench::bare {

namespace {

constexpr unsigned kChunk = 1024 * 1024;  // binarylimit, as the bridge raises it

// libmpdclient keeps an error on the connection until it is cleared, so one check after several
// calls catches a failure in any of them.
void check(mpd_connection* c, const char* what) {
  if (mpd_connection_get_error(c) != MPD_ERROR_SUCCESS)
    throw std::runtime_error(std::string(what) + ": " + mpd_connection_get_error_message(c));
}

// The song's embedded picture, chunk by chunk.
std::vector<std::uint8_t> readPicture(mpd_connection* c, const char* uri) {
  std::vector<std::uint8_t> bytes;
  for (;;) {
    // Each reply holds one chunk from the given offset: with full chunks, a picture of 2.5 MiB is
    // asked for at 0, 1048576 and 2097152, and the last reply brings 524288 bytes.
    mpd_send_command(c, "readpicture", uri, std::to_string(bytes.size()).c_str(), nullptr);
    std::size_t size = 0, length = 0;
    while (mpd_pair* pair = mpd_recv_pair(c)) {
      const bool isBinary = std::strcmp(pair->name, "binary") == 0;
      if (std::strcmp(pair->name, "size") == 0) size = std::stoul(pair->value);
      if (isBinary) length = std::stoul(pair->value);
      mpd_return_pair(c, pair);
      // The raw bytes follow this pair directly, so receiving another pair would parse them as
      // text.
      if (isBinary) break;
    }
    check(c, "readpicture");
    const std::size_t offset = bytes.size();
    bytes.resize(offset + length);
    mpd_recv_binary(c, bytes.data() + offset, length);
    mpd_response_finish(c);
    check(c, "readpicture");
    // For a song without a picture no pairs arrive, so length stays 0 and the result is empty.
    if (length == 0 || bytes.size() >= size) return bytes;
  }
}

}  // namespace

Connection connectMpd(const std::string& socket) {
  Connection c(mpd_connection_new(socket.c_str(), 0, 10'000));
  if (!c) throw std::runtime_error("out of memory");
  check(c.get(), "connecting to MPD");
  return c;
}

MpdClient::MpdClient(const std::string& socket, std::string receiver)
    : mpd_(connectMpd(socket)), bus_(openBus()), receiver_(std::move(receiver)) {
  if (!bus_) throw std::runtime_error("no session bus");
  mpd_send_command(mpd_.get(), "binarylimit", std::to_string(kChunk).c_str(), nullptr);
  mpd_response_finish(mpd_.get());
  check(mpd_.get(), "binarylimit");
  mpd_send_idle_mask(mpd_.get(), static_cast<mpd_idle>(MPD_IDLE_PLAYER | MPD_IDLE_QUEUE | MPD_IDLE_OPTIONS |
                                                       MPD_IDLE_DATABASE));
}

void MpdClient::announceNextChange() {
  mpd_connection* c = mpd_.get();
  // The connection's timeout of 10 seconds applies to this wait; zero without an error goes on to
  // status.
  if (mpd_recv_idle(c, false) == 0) check(c, "idle");
  std::unique_ptr<mpd_status, void (*)(mpd_status*)> status(mpd_run_status(c), mpd_status_free);
  check(c, "status");
  const int next = mpd_status_get_next_song_id(status.get());
  if (next < 0) throw std::runtime_error("MPD names no next song");
  std::unique_ptr<mpd_song, void (*)(mpd_song*)> song(
      mpd_run_get_queue_song_id(c, static_cast<unsigned>(next)), mpd_song_free);
  check(c, "playlistid");
  const char* title = mpd_song_get_tag(song.get(), MPD_TAG_TITLE, 0);
  const char* subtitle = mpd_song_get_tag(song.get(), MPD_TAG_ALBUM_ARTIST, 0);
  if (!subtitle) subtitle = mpd_song_get_tag(song.get(), MPD_TAG_ARTIST, 0);
  const cover::Fitted art = cover::fitCover(readPicture(c, mpd_song_get_uri(song.get())));
  if (!art.ok()) throw std::runtime_error("the picture: " + art.error);
  const Metadata metadata{title ? title : "", subtitle ? subtitle : "", art.png.size(), art.png};
  Message message =
      makeMessage(bus_.get(), receiver_, PELQUIN_SERVICE_ID "/nextTrack", "org.musicpd.mpd", &metadata);
  if (!message || sendBounded(bus_.get(), message.get(), Clock::now() + std::chrono::seconds(10)) < 0)
    throw std::runtime_error("cannot send");
  // Comes last because a connection in idle accepts no command but noidle.
  mpd_send_idle_mask(c, static_cast<mpd_idle>(MPD_IDLE_PLAYER | MPD_IDLE_QUEUE | MPD_IDLE_OPTIONS |
                                              MPD_IDLE_DATABASE));
}

}  // namespace bench::bare
