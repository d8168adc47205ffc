#include "sim/host/mpris_player.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <systemd/sd-event.h>

#include "common/bus_flush.h"
#include "common/bus_ptr.h"
#include "common/session_bus.h"
#include "platform/corefoundation/run_loop.h"
#include "sim/host/mpris_interfaces.h"
#include "sim/host/queue_manager.h"
#include "sim/host/track.h"

namespace host {

namespace {

using corefoundation::MainRunLoop;

constexpr const char* kBusName = "org.mpris.MediaPlayer2.PlayMusic";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
// How long closing waits for what is still queued (the reply to Quit).
constexpr std::chrono::milliseconds kCloseFlush{200};

void report(const std::string& line) {
  std::fprintf(stderr, "PlayMusic: MPRIS: %s\n", line.c_str());
  std::fflush(stderr);
}

std::uint64_t microseconds(std::chrono::steady_clock::duration d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

}  // namespace

// The connection and the slots of the object's three interfaces.
struct MprisPlayer::Bus {
  sim::BusPtr connection;
  std::vector<sim::BusSlotPtr> slots;
  sd_bus* bus = nullptr;  // connection's

  explicit Bus(sim::BusPtr opened) : connection(std::move(opened)), bus(connection.get()) {}
  ~Bus() {
    slots.clear();  // no call reaches the object any more
    sim::flushBriefly(bus, kCloseFlush);
    sd_bus_detach_event(bus);
  }
};

MprisPlayer::MprisPlayer(Player& player, objc::Id queueManager, std::unique_ptr<Bus> bus)
    : player_(player), queueManager_(std::move(queueManager)), bus_(std::move(bus)) {}

std::unique_ptr<MprisPlayer> MprisPlayer::start(Player& player, objc::Id queueManager) {
  sim::SessionBus session = sim::openSessionBus();
  if (!session.bus) {
    report(session.error);
    return nullptr;
  }
  sim::BusPtr connection = std::move(session.bus);
  std::unique_ptr<MprisPlayer> mpris(
      new MprisPlayer(player, std::move(queueManager), std::make_unique<Bus>(std::move(connection))));
  sd_bus* raw = mpris->bus_->bus;
  using Interface = std::pair<const char*, const sd_bus_vtable*>;
  for (const auto& [interface, vtable] :
       {Interface{kMprisRootInterface, kRootVtable}, Interface{kMprisPlayerInterface, kPlayerVtable},
        Interface{kMprisTrackListInterface, kTrackListVtable}}) {
    sd_bus_slot* slot = nullptr;
    if (int r = sd_bus_add_object_vtable(raw, &slot, kObjectPath, interface, vtable, mpris.get()); r < 0) {
      report(std::string("cannot serve ") + interface + ": " + std::strerror(-r));
      return nullptr;
    }
    mpris->bus_->slots.emplace_back(slot);
  }
  // The host's run loop is the app's: the connection is one of its sources, as the
  // platform's own connections are.
  auto* loop = static_cast<sd_event*>(MainRunLoop::get().eventLoop());
  if (int r = sd_bus_attach_event(raw, loop, SD_EVENT_PRIORITY_NORMAL); r < 0) {
    report(std::string("cannot attach to the run loop: ") + std::strerror(-r));
    return nullptr;
  }
  mpris->requestName(kBusName, true);
  mpris->observer_ = observeQueue(mpris->queueManager_, [raw = mpris.get()] { raw->queueChanged(); });
  mpris->refresh();
  return mpris;
}

// The connection goes first, while the rest of the player is whole: closing still
// dispatches (a late reply to the name request).
MprisPlayer::~MprisPlayer() {
  if (observer_) stopObservingQueue(queueManager_, *observer_);
  closing_ = true;
  bus_.reset();
}

// Another player of the same name on the bus: the second takes the instance name that
// MPRIS gives for this, which playerctl -p PlayMusic still finds.
struct MprisPlayer::NameRequest {
  MprisPlayer* player;
  std::string name;
  bool instanceNext;
};

void MprisPlayer::requestName(const std::string& name, bool instanceNext) {
  auto request = std::make_unique<NameRequest>(NameRequest{this, name, instanceNext});
  sd_bus_slot* raw = nullptr;
  int r = sd_bus_request_name_async(bus_->bus, &raw, name.c_str(), 0, onNameReply, request.get());
  if (r < 0) return report("cannot ask for " + name + ": " + std::strerror(-r));
  sim::BusSlotPtr slot(raw);
  // The slot owns the request from here, freeing it once the reply has been handled, or
  // with the connection; floating, it lives as long as the connection needs it.
  sd_bus_slot_set_destroy_callback(slot.get(),
                                   [](void* userdata) { delete static_cast<NameRequest*>(userdata); });
  request.release();  // NOLINT(bugprone-unused-return-value): the slot's destroy callback frees it
  sd_bus_slot_set_floating(slot.get(), 1);
}

int MprisPlayer::onNameReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* request = static_cast<NameRequest*>(userdata);
  if (request->player->closing_) return 0;
  if (const sd_bus_error* failed = sd_bus_message_get_error(reply)) {
    report("cannot own " + request->name + ": " + (failed->message ? failed->message : failed->name));
    return 0;
  }
  std::uint32_t answer = 0;
  if (sd_bus_message_read(reply, "u", &answer) < 0) return 0;
  constexpr std::uint32_t kPrimaryOwner = 1, kAlreadyOwner = 4;
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) return 0;
  if (request->instanceNext)
    request->player->requestName(request->name + ".instance" + std::to_string(::getpid()), false);
  else
    report(request->name + " is taken");
  return 0;
}

void MprisPlayer::queueChanged() {
  MainRunLoop::get().runOrPerform([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) refresh();
  });
}

std::int64_t MprisPlayer::positionMicroseconds() const {
  std::uint64_t played = static_cast<std::uint64_t>(positionBase_);
  if (now_.playing && now_.track) played += microseconds(std::chrono::steady_clock::now() - playingSince_);
  return static_cast<std::int64_t>(played);
}

void MprisPlayer::refresh() {
  QueueSummary queue = summary(queueManager_);
  TrackWindow window = TrackWindow::around(queueManager_);
  Now before = now_;
  now_ = {queue.count, queue.current, queue.playing, queue.currentTrack,
          trackNumber(queue.currentTrack.get())};
  keepPosition(before);
  seen_ = true;
  std::swap(window_, window);
  signalWindowChange(bus_->bus, kObjectPath, window, window_,
                     now_.track ? trackPath(now_.number) : std::string(kNoTrackPath));

  std::vector<const char*> changed;
  if (std::string_view(playbackStatus(before)) != playbackStatus(now_)) changed.push_back("PlaybackStatus");
  if (before.number != now_.number) changed.push_back("Metadata");
  if (canGoNext(before) != canGoNext(now_)) changed.push_back("CanGoNext");
  if (canGoPrevious(before) != canGoPrevious(now_)) changed.push_back("CanGoPrevious");
  if (canPlay(before) != canPlay(now_)) {
    changed.push_back("CanPlay");
    changed.push_back("CanPause");
  }
  if (changed.empty()) return;
  changed.push_back(nullptr);
  sd_bus_emit_properties_changed_strv(bus_->bus, kObjectPath, kMprisPlayerInterface,
                                      const_cast<char**>(changed.data()));
}

// Position counts while playing, from the moment the track became current.
void MprisPlayer::keepPosition(const Now& before) {
  auto at = std::chrono::steady_clock::now();
  if (!seen_ || before.number != now_.number) {
    positionBase_ = 0;
    playingSince_ = at;
    return;
  }
  if (before.playing && !now_.playing)
    positionBase_ += static_cast<std::int64_t>(microseconds(at - playingSince_));
  if (!before.playing && now_.playing) playingSince_ = at;
}

}  // namespace host
