/*
 * Picks the two texts shown for an MPD song out of its tags and joins them with its id, file and
 * time into one comparable key.
 */
#include "desktop/bridge/mpd/song_text.h"

#include <string_view>

namespace bridge::mpd {

namespace {

std::string tag(const mpd_song& song, mpd_tag_type type) {
  // Index 0 takes the first value of a repeated tag; a missing tag is null and becomes "".
  const char* value = mpd_song_get_tag(&song, type, 0);
  return value ? value : "";
}

}  // namespace

std::string titleOf(const mpd_song& song) {
  if (std::string title = tag(song, MPD_TAG_TITLE); !title.empty()) return title;
  std::string_view uri = mpd_song_get_uri(&song);
  auto slash = uri.rfind('/');
  // "a/b/c.flac" gives "c.flac"; without a slash the whole URI is the title.
  return std::string(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

std::string subtitleOf(const mpd_song& song) {
  if (std::string albumArtist = tag(song, MPD_TAG_ALBUM_ARTIST); !albumArtist.empty()) return albumArtist;
  return tag(song, MPD_TAG_ARTIST);
}

std::string keyOf(const mpd_song& song) {
  return std::to_string(mpd_song_get_id(&song)) + "\n" + mpd_song_get_uri(&song) + "\n" +
         std::to_string(mpd_song_get_last_modified(&song)) + "\n" + titleOf(song) + "\n" + subtitleOf(song);
}

}  // namespace bridge::mpd
