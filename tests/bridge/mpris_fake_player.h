// An MPRIS player of the test's own, on a connection of its own attached to the test's
// event loop: it answers Properties.Get and GetAll, GetTracksMetadata and RemoveTrack
// from the state the test sets, or with any value of any type the test writes instead,
// or not at all (stalled); it counts what it is asked and emits what the test says.
#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/bus_ptr.h"

namespace bridge::mpris::test {

class FakePlayer {
public:
  struct Track {
    std::string title, albumArtist, artUrl;
  };
  // A property's value written by the test: its signature and contents.
  struct Raw {
    std::string type;
    std::function<int(sd_bus_message*)> write;
  };

  // Owns `name` on the session bus once the loop has run a little (ownsName()).
  FakePlayer(sd_event* loop, const std::string& name);

  // The state its answers are made from.
  std::vector<std::string> tracks;
  std::string current;     // the current track's id; "" for none
  std::string loopStatus;  // "" for no such property
  bool shuffle = false;
  bool canEditTracks = true;
  bool serveTrackList = true;    // false: the TrackList interface is unknown
  bool stalled = false;          // asked anything, it never answers
  bool noTrackMetadata = false;  // GetTracksMetadata answers with no map at all
  std::map<std::string, Track> metadata;
  std::map<std::string, Raw> raw;  // property name → a value of the test's own

  // What it was asked.
  int getAllCalls = 0;
  std::vector<std::vector<std::string>> metadataAsked;
  std::vector<std::string> removed;

  // PropertiesChanged of `interface`, these properties invalidated.
  void invalidate(const char* interface, const std::vector<std::string>& properties);
  void emitTrackRemoved(const std::string& id);
  std::string uniqueName() const;
  bool ownsName() const { return owned_; }
  sd_bus* bus() { return bus_.get(); }
  // Closes its connection: its name has no owner any more.
  void quit() { bus_.reset(); }

private:
  static int onCall(sd_bus_message* m, void* userdata, sd_bus_error* error);
  int answer(sd_bus_message* m, sd_bus_error* error);
  int appendProperty(sd_bus_message* reply, const std::string& name);
  int appendMetadata(sd_bus_message* reply, const std::string& id);
  int getAll(sd_bus_message* m, sd_bus_message* reply, sd_bus_error* error);

  sim::BusPtr bus_;
  sim::BusSlotPtr object_, nameRequest_;
  bool owned_ = false;
};

}  // namespace bridge::mpris::test
