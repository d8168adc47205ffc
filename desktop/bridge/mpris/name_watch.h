// The MPRIS players on the session bus as they come and go: every bus name under
// org.mpris.MediaPlayer2 that `wanted` accepts, with the unique name of the connection
// that owns it. Names already owned at start are found with ListNames once the watch on
// NameOwnerChanged is in place, so that none is missed or seen twice.
//
// Lives on the event loop the connection is attached to; every call is asynchronous.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <systemd/sd-bus.h>

#include "common/bus_ptr.h"
#include "desktop/bridge/mpris/bus_call.h"

namespace bridge::mpris {

class NameWatch {
public:
  struct Events {
    // `name` is owned by `owner` now (after gone() for its previous owner, if any).
    std::function<void(const std::string& name, const std::string& owner)> appeared;
    std::function<void(const std::string& name)> gone;
    // The watch cannot be made (the bus refused it): it watches nothing.
    std::function<void(const std::string& line)> failed;
  };

  NameWatch(sd_bus* bus, std::function<bool(std::string_view)> wanted, Events events);
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;

private:
  static int onInstalled(sd_bus_message* reply, void* userdata, sd_bus_error* error);
  static int onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);
  void listNames();
  void takeNames(sd_bus_message* reply);
  void askOwner(const std::string& name);
  void ownerChanged(const std::string& name, const std::string& owner);
  void fail(const std::string& line);

  sd_bus* bus_;
  std::function<bool(std::string_view)> wanted_;
  Events events_;
  std::map<std::string, std::string> owners_;                     // the names seen owned
  std::map<std::string, std::unique_ptr<BusCall>> ownerQueries_;  // GetNameOwner in flight
  std::unique_ptr<BusCall> listing_;
  sim::BusSlotPtr match_;
};

}  // namespace bridge::mpris
