/*
 * Turns JSON text into checked queue data, or throws a QueueError at the first thing wrong. Text
 * goes through parseJson and then one of two converters, the queue's calling the track's for each
 * array element; the file reader puts a size-limited read in front and supplies the file's folder
 * as the base for artwork. A result is built locally and returned only when complete, so a caller
 * never sees half a queue. The one state kept between calls is the counter behind fresh ids.
 */
#include "sim/host/queue_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "common/safe_file.h"

namespace host {

namespace {

using nlohmann::json;

// Relaxed order is enough: the atomic increment alone gives each caller a different number, and no
// other data is published with it.
std::string freshTrackId() {
  static std::atomic<std::uint64_t> next{1};
  return "track-" + std::to_string(next.fetch_add(1, std::memory_order_relaxed));
}

std::string requiredString(const json& track, const char* key) {
  auto it = track.find(key);
  if (it == track.end()) throw QueueError(std::string("track without \"") + key + "\"");
  if (!it->is_string()) throw QueueError(std::string("\"") + key + "\" is not a string");
  return it->get<std::string>();
}

void checkKeys(const json& track) {
  for (const auto& [key, value] : track.items())
    if (key != "title" && key != "albumArtist" && key != "artwork" && key != "fetchDelayMs" && key != "id")
      throw QueueError("track with unknown key \"" + key + "\"");
}

TrackEntry trackFromJson(const json& track, const std::filesystem::path& base) {
  if (!track.is_object()) throw QueueError("a track is not an object");
  // Runs before any default applies, so a misspelt optional key is refused instead of silently
  // leaving its default.
  checkKeys(track);
  TrackEntry entry;
  entry.title = requiredString(track, "title");
  entry.albumArtist = requiredString(track, "albumArtist");
  entry.id = track.contains("id") ? requiredString(track, "id") : freshTrackId();
  // An absolute artwork path replaces the base. Normalising is purely lexical, so the picture need
  // not exist: base "/a/lists" with "../art/x.png" gives "/a/art/x.png".
  if (track.contains("artwork"))
    entry.artwork = std::filesystem::absolute(base / requiredString(track, "artwork")).lexically_normal();
  if (auto it = track.find("fetchDelayMs"); it != track.end()) {
    // The type is tested first because get would truncate a fraction; even 5.0 is refused. An
    // unsigned value too large for int64 turns negative in the conversion and is refused as well.
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 60000)
      throw QueueError("\"fetchDelayMs\" is not a whole number of milliseconds from 0 to 60000");
    entry.fetchDelayMs = it->get<std::int64_t>();
  }
  return entry;
}

// Every refusal of the parser is the file's fault, a number too large for a double
// (out_of_range) as much as a syntax error.
json parseJson(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    throw QueueError(std::string("not JSON: ") + e.what());
  }
}

QueueEntries queueFromJson(const json& root, const std::filesystem::path& base) {
  if (!root.is_object()) throw QueueError("the root is not an object");
  for (const auto& [key, value] : root.items())
    if (key != "current" && key != "tracks") throw QueueError("unknown key \"" + key + "\"");
  auto tracks = root.find("tracks");
  if (tracks == root.end() || !tracks->is_array() || tracks->empty())
    throw QueueError("\"tracks\" is not a non-empty array");
  QueueEntries queue;
  for (const auto& track : *tracks) queue.tracks.push_back(trackFromJson(track, base));
  if (auto current = root.find("current"); current != root.end()) {
    if (!current->is_number_integer()) throw QueueError("\"current\" is not an integer");
    queue.current = current->get<std::int64_t>();
  }
  // Checked after the tracks are in, as their number is the limit: with 3 tracks, 0 to 2 pass. The
  // default 0 passes because the array is not empty.
  if (queue.current < 0 || queue.current >= static_cast<std::int64_t>(queue.tracks.size()))
    throw QueueError("\"current\" is " + std::to_string(queue.current) + ", outside the " +
                     std::to_string(queue.tracks.size()) + " tracks");
  return queue;
}

}  // namespace

// Room for a million tracks; a file larger than this is refused before it is read, as
// a device or a FIFO is, so that a wrong path cannot take the host's memory.
constexpr std::size_t kMaxQueueBytes = std::size_t{256} << 20;

QueueEntries readQueueFile(const std::filesystem::path& file) {
  auto [bytes, why] = sim::readRegularFile(file.string(), kMaxQueueBytes);
  switch (why) {
    case 0: break;
    case ENOENT: throw QueueError("cannot open it: no such file");
    case EISDIR: throw QueueError("it is a folder");
    case EINVAL: throw QueueError("it is not a regular file");
    case EFBIG: throw QueueError("it is larger than " + std::to_string(kMaxQueueBytes >> 20) + " MiB");
    default: throw QueueError(std::string("cannot open it: ") + std::strerror(why));
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Made absolute before taking the parent: a bare "queue.json" has an empty parent, whereas this
  // yields the working directory.
  return parseQueue(text, std::filesystem::absolute(file).parent_path());
}

QueueEntries parseQueue(std::string_view text, const std::filesystem::path& base) {
  return queueFromJson(parseJson(text), base);
}

TrackEntry parseTrack(std::string_view text, const std::filesystem::path& base) {
  return trackFromJson(parseJson(text), base);
}

}  // namespace host
