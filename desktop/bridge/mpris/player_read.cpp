/*
 * Asks a player for its properties and its Tracks at once, and works out the next track when both
 * replies are in. Whichever comes second calls decide(), which scans the list and, if something is
 * next, asks for that one track's metadata. Each path ends in finish(), which hands the result and
 * the problem lines to the caller; over_ makes replies that come later do nothing.
 */
#include "desktop/bridge/mpris/player_read.h"

#include <cstring>

#include "desktop/bridge/mpris/next_track.h"
#include "desktop/bridge/mpris/player_signals.h"

namespace bridge::mpris {

namespace {

// A reply of more maps than the one asked for: the few first are looked at.
constexpr int kMetadataLooked = 16;

}  // namespace

std::unique_ptr<PlayerRead> PlayerRead::start(sd_bus* bus, std::string owner, bool again, Done done,
                                              int& error) {
  std::unique_ptr<PlayerRead> read(new PlayerRead(bus, std::move(owner), again, std::move(done)));
  read->propertiesCall_ = read->ask("GetAll", nullptr, &PlayerRead::takeProperties, error);
  if (read->propertiesCall_) read->tracksCall_ = read->ask("Get", "Tracks", &PlayerRead::takeTracks, error);
  // Also reached when only the first call was sent: dropping the object then cancels it, so done
  // is not run.
  if (!read->tracksCall_) return nullptr;
  return read;
}

// Properties.Get of a TrackList property, or GetAll of the Player's.
std::unique_ptr<BusCall> PlayerRead::ask(const char* member, const char* property,
                                         void (PlayerRead::*take)(sd_bus_message*), int& error) {
  auto call = newMethodCall(bus_, owner_.c_str(), kMprisPath, kPropertiesInterface, member, error);
  if (call)
    error = property ? sd_bus_message_append(call.get(), "ss", kTrackListInterface, property)
                     : sd_bus_message_append(call.get(), "s", kPlayerInterface);
  if (error < 0) return nullptr;
  return BusCall::start(
      bus_, call.get(), [this, take](sd_bus_message* m) { (this->*take)(m); }, error);
}

// True when the reply ends the reading: it is an error, or the reading is over already.
bool PlayerRead::failed(sd_bus_message* reply, const char* what) {
  // One call can end the reading while the other is still in flight; its reply is ignored here.
  if (over_) return true;
  if (!sd_bus_message_is_method_error(reply, nullptr)) return false;
  problems_.push_back(std::string(what) + " failed: " + errorName(reply));
  finish(false);
  return true;
}

void PlayerRead::takeProperties(sd_bus_message* reply) {
  if (failed(reply, "reading the Player properties")) return;
  properties_ = readPlayerProperties(reply, problems_);
  // Ending before the Tracks reply leaves trackList empty, which Player::learnsTrackList() takes
  // as not answered yet, so the player goes on being probed.
  if (!properties_) {
    problems_.emplace_back("the Player properties are not a map (a{sv})");
    return finish(false);
  }
  if (tracks_) decide();
}

void PlayerRead::takeTracks(sd_bus_message* reply) {
  // An error and a reply of another type both count as no track list, and end the reading without
  // a problem line.
  if (!over_)
    result_.trackList = !sd_bus_message_is_method_error(reply, nullptr) && variantType(reply) == "ao";
  if (!over_ && !*result_.trackList) return finish(false);  // no track list: nothing to say of it
  if (failed(reply, "reading Tracks")) return;
  // The reference keeps the message beyond this callback, for decide() to read when the properties
  // come later.
  tracks_.reset(sd_bus_message_ref(reply));
  if (properties_) decide();
}

void PlayerRead::decide() {
  result_.current = properties_->currentTrack;
  TrackScan scan(result_.current);
  std::string type = variantType(tracks_.get());
  // Properties.Get wraps its value in a variant, so that is entered first, then the array in it.
  if (type != "ao" || sd_bus_message_enter_container(tracks_.get(), 'v', "ao") <= 0 ||
      sd_bus_message_enter_container(tracks_.get(), 'a', "o") <= 0) {
    problems_.push_back("Tracks is of type '" + type + "', not a list of object paths (ao)");
    return finish(false);
  }
  const char* track = nullptr;
  while (sd_bus_message_read_basic(tracks_.get(), 'o', &track) > 0) scan.add(track);
  // The ids read point into this message; the scan holds copies of those it needs, so the message
  // can go.
  tracks_.reset();
  // With /t/5 current and only /t/1 to /t/3 listed, a first reading reports moved and the caller
  // reads again. A second one goes on, and nextTrack() finds nothing. An empty list is no sign of
  // a move: it is known that nothing is next.
  if (!again_ && result_.current && !scan.foundCurrent() && scan.size() > 0) {
    result_.moved = true;
    return finish(false);
  }
  result_.known = true;
  // For Tracks a, b, c with c current, Loop::Playlist gives a and Loop::None gives nothing, which
  // is still a known result.
  auto next = nextTrack(scan, properties_->loop, properties_->shuffle);
  if (!next) return finish(true);
  result_.next = UpNext{*next, {}};
  askMetadata(*next);
}

void PlayerRead::askMetadata(const std::string& id) {
  int r = 0;
  auto call = newMethodCall(bus_, owner_.c_str(), kMprisPath, kTrackListInterface, "GetTracksMetadata", r);
  if (call && (r = sd_bus_message_append(call.get(), "ao", 1, id.c_str())) >= 0)
    metadataCall_ = BusCall::start(
        bus_, call.get(), [this](sd_bus_message* m) { takeMetadata(m); }, r);
  if (!metadataCall_) {
    problems_.push_back(std::string("cannot ask for the next track's metadata: ") + std::strerror(-r));
    finish(false);
  }
}

// The map of the track asked for. A reply without it says nothing of that track: a
// blank one announced would show as a track with no title until the next change.
void PlayerRead::takeMetadata(sd_bus_message* reply) {
  if (failed(reply, "GetTracksMetadata")) return;
  bool found = false;
  if (sd_bus_message_enter_container(reply, 'a', "a{sv}") > 0) {
    for (int i = 0; i < kMetadataLooked && !found; ++i) {
      auto track = readTrackMetadata(reply, problems_);
      if (!track) break;
      // The id is compared before the metadata is moved in, so a map of another track is not shown
      // as the next one.
      if ((found = track->trackId == result_.next->id)) result_.next->metadata = std::move(*track);
    }
  }
  // Without its metadata the next track is not announced: the result is moved and not known, and
  // finish() clears next.
  result_.moved = !found;
  finish(found);
}

void PlayerRead::finish(bool known) {
  if (over_) return;
  over_ = true;
  result_.known = known;
  if (!known) result_.next.reset();
  // The caller may destroy this object inside done, so the callback is moved to a local first, the
  // results are passed by value, and no member is touched afterwards.
  Done done = std::move(done_);
  done(std::move(result_), std::move(problems_));
}

}  // namespace bridge::mpris
