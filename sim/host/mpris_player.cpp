#include "sim/host/mpris_player.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include <systemd/sd-event.h>

#include "platform/corefoundation/run_loop.h"
#include "sim/common/bus_flush.h"
#include "sim/common/bus_ptr.h"
#include "sim/host/queue_manager.h"

namespace host {

namespace {

using corefoundation::MainRunLoop;

constexpr const char* kBusName = "org.mpris.MediaPlayer2.PlayMusic";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kTrackListInterface = "org.mpris.MediaPlayer2.TrackList";
constexpr std::string_view kTrackPathPrefix = "/org/pelquin/PlayMusic/Track/";
constexpr const char* kIdentity = "PlayMusic";
// How long closing waits for what is still queued (the reply to Quit).
constexpr std::chrono::milliseconds kCloseFlush{200};

MprisPlayer& self(void* userdata) { return *static_cast<MprisPlayer*>(userdata); }
const MprisPlayer::Now& now(void* userdata) { return self(userdata).now(); }

void report(const std::string& line) {
  std::fprintf(stderr, "PlayMusic: MPRIS: %s\n", line.c_str());
  std::fflush(stderr);
}

// ---- what the properties say, from the queue as last seen

const char* playbackStatus(const MprisPlayer::Now& n) {
  if (!n.track) return "Stopped";
  return n.playing ? "Playing" : "Paused";
}
bool canGoNext(const MprisPlayer::Now& n) { return n.current + 1 < n.count; }
bool canGoPrevious(const MprisPlayer::Now& n) { return n.current > 0 && n.current <= n.count; }
bool canPlay(const MprisPlayer::Now& n) { return bool(n.track); }

// a{sv}: the track id, and for a track its title, album artist and artwork's file URL.
int appendMetadata(sd_bus_message* m, std::uint64_t number, id track) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r < 0) return r;
  if (!track) {
    r = sd_bus_message_append(m, "{sv}", "mpris:trackid", "o", kNoTrackPath);
  } else {
    TrackInfo info = trackInfo(track);
    std::string path = trackPath(number);
    r = sd_bus_message_append(m, "{sv}{sv}{sv}", "mpris:trackid", "o", path.c_str(), "xesam:title", "s",
                              info.title.c_str(), "xesam:albumArtist", "as", 1, info.albumArtist.c_str());
    if (r >= 0 && !info.artURL.empty())
      r = sd_bus_message_append(m, "{sv}", "mpris:artUrl", "s", info.artURL.c_str());
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(m);
}

// ---- property getters

template <bool Value>
int constantBool(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  return sd_bus_message_append(reply, "b", int{Value});
}

// Rate, its bounds and Volume: the stand-in plays no sound and at one speed.
int unitDouble(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "d", 1.0);
}

int noStrings(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "as", 0);
}

int identity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", kIdentity);
}

template <bool (*Ask)(const MprisPlayer::Now&)>
int askBool(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
            sd_bus_error*) {
  return sd_bus_message_append(reply, "b", int{Ask(now(userdata))});
}

int getPlaybackStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                      sd_bus_error*) {
  return sd_bus_message_append(reply, "s", playbackStatus(now(userdata)));
}

int getMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
  return appendMetadata(reply, now(userdata).number, now(userdata).track.get());
}

int getPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "x", self(userdata).positionMicroseconds());
}

int getTracks(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
  int r = sd_bus_message_open_container(reply, 'a', "o");
  for (const auto& entry : self(userdata).entries()) {
    if (r < 0) return r;
    r = sd_bus_message_append(reply, "o", trackPath(entry.number).c_str());
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

// ---- methods: each does what the command of the same meaning does on standard input

int obey(sd_bus_message* call, void* userdata, Verb verb, std::int64_t index = 0) {
  self(userdata).player().obey(Command{verb, index, {}});
  return sd_bus_reply_method_return(call, nullptr);
}

int doNothing(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, nullptr);
}

int quit(sd_bus_message* call, void* userdata, sd_bus_error*) { return obey(call, userdata, Verb::Quit); }
int next(sd_bus_message* call, void* userdata, sd_bus_error*) { return obey(call, userdata, Verb::Next); }
int previous(sd_bus_message* call, void* userdata, sd_bus_error*) {
  return obey(call, userdata, Verb::Previous);
}

// Play while playing, or with nothing to play, has no effect; the host has no stop of
// its own, so Stop pauses.
int play(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  if (now(userdata).playing || !now(userdata).track) return doNothing(call, userdata, error);
  return obey(call, userdata, Verb::Play);
}
int pause(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  if (!now(userdata).playing) return doNothing(call, userdata, error);
  return obey(call, userdata, Verb::Pause);
}
int playPause(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  return now(userdata).playing ? pause(call, userdata, error) : play(call, userdata, error);
}

int openUri(sd_bus_message*, void*, sd_bus_error* error) {
  return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "PlayMusic plays its own queue only");
}

// The track a call names, as a queue index: -1 when it names none.
int trackArgument(sd_bus_message* call, void* userdata, std::int64_t& index) {
  const char* path = nullptr;
  int r = sd_bus_message_read(call, "o", &path);
  if (r < 0) return r;
  index = self(userdata).indexOf(path);
  return 0;
}

int goTo(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  std::int64_t index = -1;
  if (int r = trackArgument(call, userdata, index); r < 0) return r;
  return index < 0 ? doNothing(call, userdata, error) : obey(call, userdata, Verb::Jump, index);
}

int removeTrack(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  std::int64_t index = -1;
  if (int r = trackArgument(call, userdata, index); r < 0) return r;
  return index < 0 ? doNothing(call, userdata, error) : obey(call, userdata, Verb::Remove, index);
}

// The metadata of the tracks asked for that are in the list, in the order asked.
int getTracksMetadata(sd_bus_message* call, void* userdata, sd_bus_error*) {
  std::unordered_map<std::string, std::size_t> byPath;
  const auto& entries = self(userdata).entries();
  for (std::size_t i = 0; i < entries.size(); ++i) byPath.emplace(trackPath(entries[i].number), i);
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  sim::BusMessagePtr owned(reply);
  if ((r = sd_bus_message_enter_container(call, 'a', "o")) < 0) return r;
  if ((r = sd_bus_message_open_container(reply, 'a', "a{sv}")) < 0) return r;
  const char* path = nullptr;
  while ((r = sd_bus_message_read(call, "o", &path)) > 0) {
    auto found = byPath.find(path);
    if (found == byPath.end()) continue;
    if ((r = appendMetadata(reply, entries[found->second].number, entries[found->second].track.get())) < 0)
      return r;
  }
  if (r < 0) return r;
  if ((r = sd_bus_message_close_container(reply)) < 0) return r;
  return sd_bus_send(nullptr, reply, nullptr);
}

int addTrack(sd_bus_message*, void*, sd_bus_error* error) {
  return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED,
                          "PlayMusic adds tracks from its standard input only");
}

constexpr auto kConst = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr auto kChanges = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

const sd_bus_vtable kRootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", doNothing, 0),
    SD_BUS_METHOD("Quit", "", "", quit, 0),
    SD_BUS_PROPERTY("CanQuit", "b", constantBool<true>, 0, kConst),
    SD_BUS_PROPERTY("CanRaise", "b", constantBool<false>, 0, kConst),
    SD_BUS_PROPERTY("HasTrackList", "b", constantBool<true>, 0, kConst),
    SD_BUS_PROPERTY("Identity", "s", identity, 0, kConst),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", noStrings, 0, kConst),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", noStrings, 0, kConst),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kPlayerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", next, 0),
    SD_BUS_METHOD("Previous", "", "", previous, 0),
    SD_BUS_METHOD("Pause", "", "", pause, 0),
    SD_BUS_METHOD("PlayPause", "", "", playPause, 0),
    SD_BUS_METHOD("Stop", "", "", pause, 0),
    SD_BUS_METHOD("Play", "", "", play, 0),
    // CanSeek is false: seeking does nothing.
    SD_BUS_METHOD_WITH_ARGS("Seek", SD_BUS_ARGS("x", Offset), SD_BUS_NO_RESULT, doNothing, 0),
    SD_BUS_METHOD_WITH_ARGS("SetPosition", SD_BUS_ARGS("o", TrackId, "x", Position), SD_BUS_NO_RESULT,
                            doNothing, 0),
    SD_BUS_METHOD_WITH_ARGS("OpenUri", SD_BUS_ARGS("s", Uri), SD_BUS_NO_RESULT, openUri, 0),
    SD_BUS_SIGNAL_WITH_ARGS("Seeked", SD_BUS_ARGS("x", Position), 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", getPlaybackStatus, 0, kChanges),
    SD_BUS_PROPERTY("Rate", "d", unitDouble, 0, kConst),
    SD_BUS_PROPERTY("Metadata", "a{sv}", getMetadata, 0, kChanges),
    SD_BUS_PROPERTY("Volume", "d", unitDouble, 0, kConst),
    SD_BUS_PROPERTY("Position", "x", getPosition, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", unitDouble, 0, kConst),
    SD_BUS_PROPERTY("MaximumRate", "d", unitDouble, 0, kConst),
    SD_BUS_PROPERTY("CanGoNext", "b", askBool<canGoNext>, 0, kChanges),
    SD_BUS_PROPERTY("CanGoPrevious", "b", askBool<canGoPrevious>, 0, kChanges),
    SD_BUS_PROPERTY("CanPlay", "b", askBool<canPlay>, 0, kChanges),
    SD_BUS_PROPERTY("CanPause", "b", askBool<canPlay>, 0, kChanges),
    SD_BUS_PROPERTY("CanSeek", "b", constantBool<false>, 0, kConst),
    SD_BUS_PROPERTY("CanControl", "b", constantBool<true>, 0, kConst),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kTrackListVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_ARGS("GetTracksMetadata", SD_BUS_ARGS("ao", TrackIds),
                            SD_BUS_RESULT("aa{sv}", Metadata), getTracksMetadata, 0),
    SD_BUS_METHOD_WITH_ARGS("AddTrack", SD_BUS_ARGS("s", Uri, "o", AfterTrack, "b", SetAsCurrent),
                            SD_BUS_NO_RESULT, addTrack, 0),
    SD_BUS_METHOD_WITH_ARGS("RemoveTrack", SD_BUS_ARGS("o", TrackId), SD_BUS_NO_RESULT, removeTrack, 0),
    SD_BUS_METHOD_WITH_ARGS("GoTo", SD_BUS_ARGS("o", TrackId), SD_BUS_NO_RESULT, goTo, 0),
    SD_BUS_SIGNAL_WITH_ARGS("TrackListReplaced", SD_BUS_ARGS("ao", Tracks, "o", CurrentTrack), 0),
    SD_BUS_SIGNAL_WITH_ARGS("TrackAdded", SD_BUS_ARGS("a{sv}", Metadata, "o", AfterTrack), 0),
    SD_BUS_SIGNAL_WITH_ARGS("TrackRemoved", SD_BUS_ARGS("o", TrackId), 0),
    SD_BUS_SIGNAL_WITH_ARGS("TrackMetadataChanged", SD_BUS_ARGS("o", TrackId, "a{sv}", Metadata), 0),
    SD_BUS_PROPERTY("Tracks", "ao", getTracks, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("CanEditTracks", "b", constantBool<true>, 0, kConst),
    SD_BUS_VTABLE_END,
};

std::uint64_t microseconds(std::chrono::steady_clock::duration d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

}  // namespace

std::string trackPath(std::uint64_t number) { return std::string(kTrackPathPrefix) + std::to_string(number); }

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
  int error = 0;
  sim::BusPtr connection = sim::openUserBus(error);
  if (!connection) return nullptr;
  std::unique_ptr<MprisPlayer> mpris(
      new MprisPlayer(player, std::move(queueManager), std::make_unique<Bus>(std::move(connection))));
  sd_bus* raw = mpris->bus_->bus;
  using Interface = std::pair<const char*, const sd_bus_vtable*>;
  for (const auto& [interface, vtable] :
       {Interface{kRootInterface, kRootVtable}, Interface{kPlayerInterface, kPlayerVtable},
        Interface{kTrackListInterface, kTrackListVtable}}) {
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
  observeQueue(mpris->queueManager_, [raw = mpris.get()] { raw->queueChanged(); });
  mpris->refresh();
  return mpris;
}

// The connection goes first, while the rest of the player is whole: closing still
// dispatches (a late reply to the name request).
MprisPlayer::~MprisPlayer() {
  observeQueue(queueManager_, nullptr);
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
  auto* request = new NameRequest{this, name, instanceNext};
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_request_name_async(bus_->bus, &slot, name.c_str(), 0, onNameReply, request);
  if (r < 0) {
    delete request;
    return report("cannot ask for " + name + ": " + std::strerror(-r));
  }
  // The slot frees the request once the reply has been handled, or with the connection.
  sd_bus_slot_set_destroy_callback(slot, [](void* userdata) { delete static_cast<NameRequest*>(userdata); });
  sd_bus_slot_set_floating(slot, 1);
  sd_bus_slot_unref(slot);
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
  MainRunLoop& loop = MainRunLoop::get();
  if (loop.isLoopThread()) return refresh();
  loop.perform([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) refresh();
  });
}

std::int64_t MprisPlayer::positionMicroseconds() const {
  std::uint64_t played = static_cast<std::uint64_t>(positionBase_);
  if (now_.playing && now_.track) played += microseconds(std::chrono::steady_clock::now() - playingSince_);
  return static_cast<std::int64_t>(played);
}

std::int64_t MprisPlayer::indexOf(const char* path) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (trackPath(entries_[i].number) == path) return static_cast<std::int64_t>(i);
  return -1;
}

void MprisPlayer::refresh() {
  QueueSummary queue = summary(queueManager_);
  bool listChanged = !seen_ || queue.count != static_cast<std::int64_t>(entries_.size());
  std::vector<Entry> listBefore;
  if (listChanged) {
    listBefore = std::move(entries_);
    refreshEntries();
  }
  Now before = now_;
  auto number = queue.currentTrack ? numbers_.find(queue.currentTrack.get()) : numbers_.end();
  now_ = {queue.count, queue.current, queue.playing, queue.currentTrack,
          number == numbers_.end() ? 0 : number->second};
  keepPosition(before);
  seen_ = true;
  if (listChanged) signalListChange(listBefore);

  std::vector<const char*> changed;
  if (std::string_view(playbackStatus(before)) != playbackStatus(now_)) changed.push_back("PlaybackStatus");
  if (before.number != now_.number || before.track.get() != now_.track.get()) changed.push_back("Metadata");
  if (canGoNext(before) != canGoNext(now_)) changed.push_back("CanGoNext");
  if (canGoPrevious(before) != canGoPrevious(now_)) changed.push_back("CanGoPrevious");
  if (canPlay(before) != canPlay(now_)) {
    changed.push_back("CanPlay");
    changed.push_back("CanPause");
  }
  if (changed.empty()) return;
  changed.push_back(nullptr);
  sd_bus_emit_properties_changed_strv(bus_->bus, kObjectPath, kPlayerInterface,
                                      const_cast<char**>(changed.data()));
}

// The queue read whole: each entry keeps its number while it stays in the queue.
void MprisPlayer::refreshEntries() {
  QueueSnapshot all = snapshot(queueManager_);
  std::unordered_map<id, std::uint64_t> numbers;
  const std::vector<objc::Id>& tracks = all.tracks->items();
  numbers.reserve(tracks.size());
  entries_.clear();
  entries_.reserve(tracks.size());
  for (const auto& track : tracks) {
    auto known = numbers_.find(track.get());
    std::uint64_t number = known != numbers_.end() ? known->second : nextNumber_++;
    numbers.emplace(track.get(), number);
    entries_.push_back({track, number});
  }
  numbers_ = std::move(numbers);
}

// Removals and insertions as TrackRemoved and TrackAdded while the entries that stayed
// kept their order; anything else (the first load) as TrackListReplaced.
void MprisPlayer::signalListChange(const std::vector<Entry>& before) {
  sd_bus* bus = bus_->bus;
  std::unordered_set<std::uint64_t> old, current;
  for (const auto& e : before) old.insert(e.number);
  for (const auto& e : entries_) current.insert(e.number);
  std::vector<std::uint64_t> stayedBefore, stayedNow;
  for (const auto& e : before)
    if (current.contains(e.number)) stayedBefore.push_back(e.number);
  for (const auto& e : entries_)
    if (old.contains(e.number)) stayedNow.push_back(e.number);

  if (before.empty() || stayedBefore != stayedNow) {
    if (before.empty() && entries_.empty()) return;
    sd_bus_message* signal = nullptr;
    if (sd_bus_message_new_signal(bus, &signal, kObjectPath, kTrackListInterface, "TrackListReplaced") < 0)
      return;
    sim::BusMessagePtr owned(signal);
    int r = sd_bus_message_open_container(signal, 'a', "o");
    for (const auto& e : entries_)
      if (r >= 0) r = sd_bus_message_append(signal, "o", trackPath(e.number).c_str());
    if (r >= 0) r = sd_bus_message_close_container(signal);
    std::string currentPath = now_.track ? trackPath(now_.number) : kNoTrackPath;
    if (r >= 0) r = sd_bus_message_append(signal, "o", currentPath.c_str());
    if (r >= 0) sd_bus_send(bus, signal, nullptr);
  } else {
    for (const auto& e : before)
      if (!current.contains(e.number))
        sd_bus_emit_signal(bus, kObjectPath, kTrackListInterface, "TrackRemoved", "o",
                           trackPath(e.number).c_str());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (old.contains(entries_[i].number)) continue;
      sd_bus_message* signal = nullptr;
      if (sd_bus_message_new_signal(bus, &signal, kObjectPath, kTrackListInterface, "TrackAdded") < 0) return;
      sim::BusMessagePtr owned(signal);
      std::string after = i == 0 ? kNoTrackPath : trackPath(entries_[i - 1].number);
      if (appendMetadata(signal, entries_[i].number, entries_[i].track.get()) >= 0 &&
          sd_bus_message_append(signal, "o", after.c_str()) >= 0)
        sd_bus_send(bus, signal, nullptr);
    }
  }
  sd_bus_emit_properties_changed(bus, kObjectPath, kTrackListInterface, "Tracks", nullptr);
}

// Position counts while playing, from the moment the track became current.
void MprisPlayer::keepPosition(const Now& before) {
  auto at = std::chrono::steady_clock::now();
  if (!seen_ || before.number != now_.number || before.track.get() != now_.track.get()) {
    positionBase_ = 0;
    playingSince_ = at;
    return;
  }
  if (before.playing && !now_.playing)
    positionBase_ += static_cast<std::int64_t>(microseconds(at - playingSince_));
  if (!before.playing && now_.playing) playingSince_ = at;
}

}  // namespace host
