#include "desktop/bridge/mpris/player_signals.h"

#include <cstring>
#include <string_view>

#include "desktop/bridge/mpris/bus_call.h"
#include "desktop/bridge/mpris/bus_values.h"

namespace bridge::mpris {

namespace {

bool matters(std::string_view interface, std::string_view property) {
  if (interface == kTrackListInterface) return property == "Tracks";
  return property == "Metadata" || property == "LoopStatus" || property == "Shuffle";
}

// True when PropertiesChanged (s a{sv} as) names a property that matters, changed or
// invalidated; false for one of another shape.
bool changesNext(sd_bus_message* m) {
  const char* interface = nullptr;
  if (sd_bus_message_read_basic(m, 's', &interface) <= 0) return false;
  std::string_view name = interface;
  if (name != kPlayerInterface && name != kTrackListInterface) return false;
  bool found = false;
  if (!readDict(m, [&](std::string_view key, BusValue&) { found = found || matters(name, key); }))
    return false;
  if (found) return true;
  if (sd_bus_message_enter_container(m, 'a', "s") <= 0) return false;
  const char* invalidated = nullptr;
  while (sd_bus_message_read_basic(m, 's', &invalidated) > 0)
    if (matters(name, invalidated)) return true;
  return false;
}

}  // namespace

PlayerSignals::PlayerSignals(sd_bus* bus, std::string owner, std::function<void()> changed,
                             std::function<void(const std::string&)> failed)
    : owner_(std::move(owner)), changed_(std::move(changed)), failed_(std::move(failed)) {
  std::string from = "type='signal',sender='" + owner_ + "',path='" + kMprisPath + "',";
  std::string properties = from + "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'";
  std::string trackList = from + "interface='" + kTrackListInterface + "'";
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_match_async(bus, &slot, properties.c_str(), onProperties, onInstalled, this) >= 0)
    properties_.reset(slot);
  if (sd_bus_add_match_async(bus, &slot, trackList.c_str(), onTrackList, onInstalled, this) >= 0)
    trackList_.reset(slot);
  if (!properties_ || !trackList_) failed_("cannot watch the player's signals");
}

bool PlayerSignals::fromOwner(sd_bus_message* m) const {
  const char* sender = sd_bus_message_get_sender(m);
  const char* path = sd_bus_message_get_path(m);
  return sender && owner_ == sender && path && std::strcmp(path, kMprisPath) == 0;
}

int PlayerSignals::onProperties(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<PlayerSignals*>(userdata);
  if (self->fromOwner(m) && changesNext(m)) self->changed_();
  return 0;
}

int PlayerSignals::onTrackList(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<PlayerSignals*>(userdata);
  const char* interface = sd_bus_message_get_interface(m);
  if (self->fromOwner(m) && interface && std::strcmp(interface, kTrackListInterface) == 0) self->changed_();
  return 0;
}

int PlayerSignals::onInstalled(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  if (sd_bus_message_is_method_error(reply, nullptr))
    static_cast<PlayerSignals*>(userdata)->failed_("the bus refused to watch the player's signals: " +
                                                   errorName(reply));
  return 0;
}

}  // namespace bridge::mpris
