#include "desktop/bridge/mpris/mpris_source.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/bus_ptr.h"
#include "common/session_bus.h"
#include "desktop/bridge/announce/app_session.h"
#include "desktop/bridge/loop/event_loop.h"
#include "desktop/bridge/mpris/art_file.h"
#include "desktop/bridge/mpris/player_set.h"
#include "desktop/shared/cover/cover.h"

namespace bridge::mpris {

// The cover fitting takes what the source reads, no more.
static_assert(kMaxArtBytes == cover::kMaxPictureBytes);

namespace {

void say(const std::string& line) { std::fprintf(stderr, "pelquin-bridge: mpris: %s\n", line.c_str()); }

// What tells one announcement from another: the track and what is shown of it.
std::string keyOf(const UpNext& next) {
  const TrackMetadata& m = next.metadata;
  std::string key = next.id;
  for (const auto* field : {&m.title, &m.subtitle(), &m.artUrl}) {
    key += field->has_value() ? '\x1f' : '\x1e';
    key += field->value_or("");
  }
  return key;
}

// A player's session with the service: its announcements go out as the library's, and
// the service's two commands come back to the player.
class ServiceSession final : public PlayerSession, private SessionSource {
public:
  ServiceSession(const std::string& appId, Player& player) : player_(player), session_(appId, *this) {}
  ServiceSession(const ServiceSession&) = delete;
  ServiceSession& operator=(const ServiceSession&) = delete;

  void announce(const Announcement& announcement) override {
    if (!announcement.next) return session_.announceNothing();
    const TrackMetadata& m = announcement.next->metadata;
    NextTrack track{m.title.value_or(""), m.subtitle().value_or(""), std::nullopt};
    if (announcement.cover) {
      cover::Fitted fitted = cover::fitCover(*announcement.cover);
      if (fitted.ok())
        track.artwork = std::move(fitted.png);
      else
        player_.tell("mpris:artUrl names " + fitted.error + ": no artwork");
    }
    session_.announce(keyOf(*announcement.next), track);
  }

private:
  void skipNext() override { player_.skip(); }
  void refresh() override { player_.refresh(); }

  Player& player_;
  AppSession session_;
};

// Ends the loop when the session bus closes this connection (its daemon ended): no
// player can be followed any more, and the unit starts the bridge again on a new one.
int onDisconnected(sd_bus_message*, void* gone, sd_bus_error*) {
  *static_cast<bool*>(gone) = true;
  stopLoop();
  return 0;
}

}  // namespace

int runMpris(Arguments args) {
  std::string only;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--player") throw UsageError("unknown option \"" + std::string(args[i]) + "\"");
    only = optionValue(args, i);
    if (only.empty()) throw UsageError("--player needs a player's name");
  }
  sim::SessionBus session = sim::openSessionBus();
  if (!session.bus) throw std::runtime_error(session.error);
  sim::BusPtr bus = std::move(session.bus);
  int error = sd_bus_attach_event(bus.get(), eventLoop(), 0);
  if (error < 0)
    throw std::runtime_error(std::string("cannot watch the session bus: ") + std::strerror(-error));
  bool gone = false;
  sd_bus_slot* slot = nullptr;
  if ((error = sd_bus_match_signal(bus.get(), &slot, "org.freedesktop.DBus.Local", nullptr,
                                   "org.freedesktop.DBus.Local", "Disconnected", onDisconnected, &gone)) < 0)
    throw std::runtime_error(std::string("cannot watch the session bus: ") + std::strerror(-error));
  sim::BusSlotPtr disconnected(slot);
  PlayerSet players(
      bus.get(), only,
      [](const std::string& appId, Player& player) {
        return std::make_unique<ServiceSession>(appId, player);
      },
      say);
  int status = runLoop();
  if (gone) throw std::runtime_error("the session bus closed the connection (its daemon ended?)");
  return status;
}

}  // namespace bridge::mpris
