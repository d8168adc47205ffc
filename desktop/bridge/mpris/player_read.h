// One reading of what a player has next: its Player properties and its Tracks, asked
// together; then, when a track follows the current one, that track's metadata with
// GetTracksMetadata of its id alone (however long the list, one entry is asked for).
// Dropping the object cancels whatever is in flight.
//
// The calls are not one snapshot: the player may change between them (its current track
// from one state, its list from the next). A first reading that finds them apart says
// so (`moved`), and the caller reads again; a second one takes them as they are.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

#include "common/bus_ptr.h"
#include "desktop/bridge/mpris/bus_call.h"
#include "desktop/bridge/mpris/player_properties.h"
#include "desktop/bridge/mpris/track_metadata.h"

namespace bridge::mpris {

struct UpNext {
  std::string id;
  TrackMetadata metadata;
  bool operator==(const UpNext&) const = default;
};

struct ReadResult {
  // False when the player did not answer as MPRIS says (an error, a deadline, a reply of
  // another type): what is next is not known.
  bool known = false;
  // The current track missing from Tracks, or GetTracksMetadata without the track that
  // came next in it: the player changed between the calls (or keeps no metadata for its
  // next track). Not known either.
  bool moved = false;
  // Whether reading Tracks works, once its reply has come: a player serves a track list
  // when it does (whatever HasTrackList says). Nothing when the reading ended first.
  std::optional<bool> trackList;
  std::optional<std::string> current;
  std::optional<UpNext> next;
};

class PlayerRead {
public:
  // `done` runs once, from the event loop; it may drop this object.
  using Done = std::function<void(ReadResult result, Problems problems)>;
  // Null when the calls cannot be sent (the connection is gone), with the negative errno
  // in `error`; `done` is not run then.
  // `again`: a reading after one that found the calls apart; a current track missing
  // from the list then means nothing is next.
  static std::unique_ptr<PlayerRead> start(sd_bus* bus, std::string owner, bool again, Done done, int& error);
  PlayerRead(const PlayerRead&) = delete;
  PlayerRead& operator=(const PlayerRead&) = delete;

private:
  PlayerRead(sd_bus* bus, std::string owner, bool again, Done done)
      : bus_(bus), owner_(std::move(owner)), again_(again), done_(std::move(done)) {}
  std::unique_ptr<BusCall> ask(const char* member, const char* property,
                               void (PlayerRead::*take)(sd_bus_message*), int& error);
  void takeProperties(sd_bus_message* reply);
  void takeTracks(sd_bus_message* reply);
  void decide();
  void askMetadata(const std::string& id);
  void takeMetadata(sd_bus_message* reply);
  void finish(bool known);
  bool failed(sd_bus_message* reply, const char* what);

  sd_bus* bus_;
  std::string owner_;
  bool again_;
  Done done_;
  Problems problems_;
  ReadResult result_;
  std::optional<PlayerProperties> properties_;
  sim::BusMessagePtr tracks_;  // the Tracks reply, kept until the properties come
  std::unique_ptr<BusCall> propertiesCall_, tracksCall_, metadataCall_;
  bool over_ = false;
};

}  // namespace bridge::mpris
