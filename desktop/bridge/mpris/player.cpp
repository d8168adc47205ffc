#include "desktop/bridge/mpris/player.h"

#include <cstring>
#include <utility>
#include <variant>

#include "desktop/bridge/mpris/art_file.h"
#include "desktop/bridge/mpris/bus_values.h"

namespace bridge::mpris {

namespace {

// A player that keeps earning new lines (a type of its own in every reply) is told of
// these many, then quietly.
constexpr std::size_t kMostToldLines = 64;

}  // namespace

Player::Player(sd_bus* bus, std::string name, std::string owner, Events events)
    : bus_(bus), name_(std::move(name)), owner_(std::move(owner)), events_(std::move(events)) {
  // Watching before the first reading, so that no change falls between the two.
  signals_ = std::make_unique<PlayerSignals>(
      bus_, owner_, [this] { read(false); }, [this](const std::string& line) { tell(line); });
  read(false);
}

void Player::tell(const std::string& line) {
  if (told_.size() >= kMostToldLines || !told_.insert(line).second) return;
  events_.say(line);
}

// The first reading that gets an answer for Tracks decides: no track list, or a session
// and announcements from then on. True when the reading is to be announced.
bool Player::learnsTrackList(const ReadResult& result) {
  if (!probing_) return active_;
  if (!result.trackList) return false;  // asked again on the player's next change
  probing_ = false;
  if (!*result.trackList) {
    tell("no track list, nothing to announce");
  } else {
    active_ = events_.servesTrackList();
  }
  if (!active_) signals_.reset();
  return active_;
}

void Player::read(bool force) {
  force_ = force_ || force;
  if (!active_ && !probing_) return;
  if (read_) {
    again_ = true;
    return;
  }
  int r = 0;
  read_ = PlayerRead::start(
      bus_, owner_, retried_,
      [this](const ReadResult& result, const Problems& problems) { takeRead(result, problems); }, r);
  if (!read_) tell(std::string("cannot ask the player what is next: ") + std::strerror(-r));
}

void Player::takeRead(const ReadResult& result, const Problems& problems) {
  read_.reset();
  bool announcing = learnsTrackList(result);
  if (announcing || probing_)
    for (const auto& problem : problems) tell(problem);
  if (announcing) settle(result);
  if (std::exchange(again_, false)) read(false);
}

void Player::settle(const ReadResult& result) {
  if (result.known && (force_ || !last_ || *last_ != result.next)) announce(result.next);
  if (result.known) force_ = false;
  // Once more at once when the list moved between the calls (a skip waits for it); a
  // player that never has the metadata of its next track is told once, and read again
  // only on its next change.
  bool retry = result.moved && !std::exchange(retried_, true);
  if (retry)
    again_ = true;
  else if (result.moved)
    tell("GetTracksMetadata gives no metadata for the track after the current one");
  else
    retried_ = false;
  if (auto target = retry ? std::nullopt : std::exchange(skipTarget_, std::nullopt)) {
    if (result.known && result.next && result.next->id == *target && result.current != *target)
      removeIfEditable(*target);
    else
      events_.say("skip: the track announced is no longer next; nothing is removed");
  }
}

void Player::announce(const std::optional<UpNext>& next) {
  last_ = next;
  Announcement announcement{next, next ? cover(*next) : std::nullopt};
  events_.announce(announcement);
}

std::optional<std::vector<std::uint8_t>> Player::cover(const UpNext& next) {
  if (!next.metadata.artUrl) return std::nullopt;
  auto path = artFilePath(*next.metadata.artUrl);
  if (auto* why = std::get_if<NotAFile>(&path)) {
    tell(std::string(describe(*why)) + ": no artwork");
    return std::nullopt;
  }
  auto bytes = readArtFile(std::get<std::string>(path));
  if (auto* line = std::get_if<std::string>(&bytes)) {
    tell(*line + ": no artwork");
    return std::nullopt;
  }
  return std::move(std::get<std::vector<std::uint8_t>>(bytes));
}

void Player::refresh() { read(true); }

void Player::skip() {
  if (!active_ || !last_ || !*last_) return;  // nothing announced as next: nothing to remove
  skipTarget_ = (*last_)->id;
  read(false);
}

void Player::gone() {
  if (last_ && *last_) events_.announce({});
  last_.reset();
}

void Player::removeIfEditable(const std::string& track) {
  int r = 0;
  auto call = newMethodCall(bus_, owner_.c_str(), kMprisPath, kPropertiesInterface, "Get", r);
  if (!call || sd_bus_message_append(call.get(), "ss", kTrackListInterface, "CanEditTracks") < 0) return;
  auto done = [this, track](sd_bus_message* reply) {
    skipCall_.reset();
    int editable = 0;
    if (sd_bus_message_is_method_error(reply, nullptr) || variantType(reply) != "b" ||
        sd_bus_message_read(reply, "v", "b", &editable) < 0 || !editable)
      return events_.say("skip: the player does not let tracks be removed (CanEditTracks is not true)");
    remove(track);
  };
  skipCall_ = BusCall::start(bus_, call.get(), std::move(done), r);
}

void Player::remove(const std::string& track) {
  int r = 0;
  auto call = newMethodCall(bus_, owner_.c_str(), kMprisPath, kTrackListInterface, "RemoveTrack", r);
  if (!call || sd_bus_message_append(call.get(), "o", track.c_str()) < 0) return;
  auto done = [this](sd_bus_message* reply) {
    skipCall_.reset();
    if (sd_bus_message_is_method_error(reply, nullptr))
      events_.say("skip: RemoveTrack failed: " + errorName(reply));
  };
  skipCall_ = BusCall::start(bus_, call.get(), std::move(done), r);
}

}  // namespace bridge::mpris
