/*
 * Takes the current track and those after it from a queue snapshot, and tells D-Bus clients how
 * one such window differs from the next. TrackWindow::around builds a window whose entries are
 * identified by track number; trackPath and indexOf translate between numbers and object paths.
 * signalWindowChange compares two windows and sends either one TrackListReplaced or a run of
 * TrackRemoved and TrackAdded. Nothing is remembered between calls, so the caller keeps the
 * earlier window and passes both.
 */
#include "sim/host/mpris_window.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "common/bus_ptr.h"
#include "sim/host/queue_manager.h"
#include "sim/host/track.h"

namespace host {

namespace {

constexpr std::string_view kTrackPathPrefix = "/org/pelquin/PlayMusic/Track/";
constexpr const char* kTrackListInterface = "org.mpris.MediaPlayer2.TrackList";

bool holds(const TrackWindow& window, std::uint64_t number) {
  return std::any_of(window.entries.begin(), window.entries.end(),
                     [&](const TrackWindow::Entry& e) { return e.number == number; });
}

// The numbers of `window` that `other` holds too, in `window`'s order.
std::vector<std::uint64_t> keptIn(const TrackWindow& window, const TrackWindow& other) {
  std::vector<std::uint64_t> kept;
  for (const auto& e : window.entries)
    if (holds(other, e.number)) kept.push_back(e.number);
  return kept;
}

void sendReplaced(sd_bus* bus, const char* objectPath, const TrackWindow& after,
                  const std::string& currentPath) {
  sd_bus_message* signal = nullptr;
  if (sd_bus_message_new_signal(bus, &signal, objectPath, kTrackListInterface, "TrackListReplaced") < 0)
    return;
  sim::BusMessagePtr owned(signal);
  // r carries the first failure through the remaining steps, so a half-built signal is dropped
  // instead of sent.
  int r = sd_bus_message_open_container(signal, 'a', "o");
  for (const auto& e : after.entries)
    if (r >= 0) r = sd_bus_message_append(signal, "o", trackPath(e.number).c_str());
  if (r >= 0) r = sd_bus_message_close_container(signal);
  if (r >= 0) r = sd_bus_message_append(signal, "o", currentPath.c_str());
  if (r >= 0) sd_bus_send(bus, signal, nullptr);
}

// Each new entry after the one before it in the window, which the client has by then.
void sendAdded(sd_bus* bus, const char* objectPath, const TrackWindow& before, const TrackWindow& after) {
  for (std::size_t i = 0; i < after.entries.size(); ++i) {
    if (holds(before, after.entries[i].number)) continue;
    sd_bus_message* signal = nullptr;
    if (sd_bus_message_new_signal(bus, &signal, objectPath, kTrackListInterface, "TrackAdded") < 0) return;
    sim::BusMessagePtr owned(signal);
    // The entry at the front has no predecessor, and MPRIS uses the no-track path to mean the
    // start of the list.
    std::string previous = i == 0 ? kNoTrackPath : trackPath(after.entries[i - 1].number);
    if (appendMetadata(signal, after.entries[i].track.get()) >= 0 &&
        sd_bus_message_append(signal, "o", previous.c_str()) >= 0)
      sd_bus_send(bus, signal, nullptr);
  }
}

}  // namespace

std::string trackPath(std::uint64_t number) { return std::string(kTrackPathPrefix) + std::to_string(number); }

// Returns a negative value on failure, possibly with the array still open, so the caller must then
// discard the message, as sendAdded does.
int appendMetadata(sd_bus_message* m, id track) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r < 0) return r;
  if (!track) {
    r = sd_bus_message_append(m, "{sv}", "mpris:trackid", "o", kNoTrackPath);
  } else {
    TrackInfo info = trackInfo(track);
    std::string path = trackPath(trackNumber(track));
    r = sd_bus_message_append(m, "{sv}{sv}{sv}", "mpris:trackid", "o", path.c_str(), "xesam:title", "s",
                              info.title.c_str(), "xesam:albumArtist", "as", 1, info.albumArtist.c_str());
    if (r >= 0 && !info.artURL.empty())
      r = sd_bus_message_append(m, "{sv}", "mpris:artUrl", "s", info.artURL.c_str());
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(m);
}

TrackWindow TrackWindow::around(id queueManager) {
  QueueSnapshot queue = snapshot(queueManager);
  TrackWindow window;
  if (queue.current < 0 || queue.current >= queue.count()) return window;
  window.first = queue.current;
  NSArray::Items tracks = queue.tracks->items();
  auto track = tracks.from(static_cast<std::size_t>(queue.current));
  // The current track plus kWindowAfter more, 21 entries at most; with 100 tracks and current at
  // 95, the five from 95 to 99.
  for (std::int64_t i = 0; i <= kWindowAfter && track != tracks.end(); ++i, ++track)
    window.entries.push_back({*track, trackNumber(track->get())});
  return window;
}

std::int64_t TrackWindow::indexOf(const char* path) const {
  std::string_view text(path);
  if (text.substr(0, kTrackPathPrefix.size()) != kTrackPathPrefix) return -1;
  text.remove_prefix(kTrackPathPrefix.size());
  // Numbers start at 1 and are written without leading zeros: Track/05 is not Track/5.
  if (text.empty() || text.front() == '0') return -1;
  std::uint64_t number = 0;
  // The whole rest must be digits that fit 64 bits: "5x" stops before the end, and a larger number
  // sets ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size()) return -1;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].number == number) return first + static_cast<std::int64_t>(i);
  // A hit returns a queue index, not an offset: with first at 7, the third entry gives 9.
  return -1;
}

// Ignores first, so removing a track ahead of the current one, which only shifts indexes, signals
// nothing.
bool TrackWindow::sameAs(const TrackWindow& other) const {
  return std::equal(entries.begin(), entries.end(), other.entries.begin(), other.entries.end(),
                    [](const Entry& a, const Entry& b) { return a.number == b.number; });
}

// Removals and insertions while the tracks both windows hold keep their order; anything
// else (the first load, a jump) as TrackListReplaced.
void signalWindowChange(sd_bus* bus, const char* objectPath, const TrackWindow& before,
                        const TrackWindow& after, const std::string& currentPath) {
  if (before.sameAs(after)) return;
  std::vector<std::uint64_t> keptBefore = keptIn(before, after), keptAfter = keptIn(after, before);
  // From 5,6,7 to 6,7,8 both lists are 6,7, so 5 is removed and 8 added after 7. From 5,6,7 to
  // 6,5,7 they differ in order, which removals and insertions of other tracks cannot express.
  if (keptBefore.empty() || keptBefore != keptAfter) {
    sendReplaced(bus, objectPath, after, currentPath);
  } else {
    // Removals go first, leaving the client with just the kept tracks, in order, for sendAdded to
    // insert between.
    for (const auto& e : before.entries)
      if (!holds(after, e.number))
        sd_bus_emit_signal(bus, objectPath, kTrackListInterface, "TrackRemoved", "o",
                           trackPath(e.number).c_str());
    sendAdded(bus, objectPath, before, after);
  }
  sd_bus_emit_properties_changed(bus, objectPath, kTrackListInterface, "Tracks", nullptr);
}

}  // namespace host
