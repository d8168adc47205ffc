// The MPRIS object's three interfaces: what each property says and what each method
// does, from the player's view of the queue (MprisPlayer::now, MprisPlayer::window).
#include "sim/host/mpris_interfaces.h"

#include "common/bus_ptr.h"
#include "sim/host/mpris_player.h"
#include "sim/host/mpris_window.h"

namespace host {

namespace {

constexpr const char* kIdentity = "PlayMusic";

// The tables below list their properties at offset 0, so sd-bus hands getters and methods alike
// the registered player itself; another offset in a table would make this cast wrong.
MprisPlayer& self(void* userdata) { return *static_cast<MprisPlayer*>(userdata); }
const MprisPlayer::Now& now(void* userdata) { return self(userdata).now(); }

// ---- property getters

template <bool Value>
int constantBool(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  return sd_bus_message_append(reply, "b", int{Value});
}

// Rate, its bounds and Volume: the stand-in plays no sound and at one speed.
int unitDouble(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  // The literal must be a double: the argument is variadic, so a plain 1 would be passed as an int
  // and misread.
  return sd_bus_message_append(reply, "d", 1.0);
}

int noStrings(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  // The 0 is the element count that an array type takes first, so the reply is an empty array and
  // no strings follow.
  return sd_bus_message_append(reply, "as", 0);
}

int identity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", kIdentity);
}

// The predicate is a template argument because sd-bus takes a plain function pointer: each
// instantiation is a getter of its own.
template <bool (*Ask)(const MprisPlayer::Now&)>
int askBool(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
            sd_bus_error*) {
  return sd_bus_message_append(reply, "b", int{Ask(now(userdata))});
}

int getPlaybackStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                      sd_bus_error*) {
  return sd_bus_message_append(reply, "s", playbackStatus(now(userdata)));
}

// With no current track the pointer passed on is null, so appendMetadata has to accept null.
int getMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
  return appendMetadata(reply, now(userdata).track.get());
}

int getPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "x", self(userdata).positionMicroseconds());
}

// Gives the paths of the window's entries in order. A failed open or append ends the loop at its
// next test, or is caught after the last entry, so the array is closed only when all went well.
int getTracks(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
  int r = sd_bus_message_open_container(reply, 'a', "o");
  for (const auto& entry : self(userdata).window().entries) {
    if (r < 0) return r;
    r = sd_bus_message_append(reply, "o", trackPath(entry.number).c_str());
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

// ---- methods: each does what the command of the same meaning does on standard input

int obey(sd_bus_message* call, void* userdata, Action action, std::int64_t index = 0) {
  self(userdata).player().obey(Command{action, index, {}});
  return sd_bus_reply_method_return(call, nullptr);
}

// A call without effect is still a success to its client: it gets an empty reply, not an error.
int doNothing(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, nullptr);
}

int quit(sd_bus_message* call, void* userdata, sd_bus_error*) { return obey(call, userdata, Action::Quit); }
int next(sd_bus_message* call, void* userdata, sd_bus_error*) { return obey(call, userdata, Action::Next); }
int previous(sd_bus_message* call, void* userdata, sd_bus_error*) {
  return obey(call, userdata, Action::Previous);
}

// Play while playing, or with nothing to play, has no effect; the host has no stop of
// its own, so Stop pauses.
int play(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  if (now(userdata).playing || !now(userdata).track) return doNothing(call, userdata, error);
  return obey(call, userdata, Action::Play);
}
int pause(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  if (!now(userdata).playing) return doNothing(call, userdata, error);
  return obey(call, userdata, Action::Pause);
}
// The method chosen tests the state again: when nothing plays and there is no track, the call goes
// to play, which then does nothing.
int playPause(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  return now(userdata).playing ? pause(call, userdata, error) : play(call, userdata, error);
}

// sd_bus_error_set returns the negative errno that goes with the error name; returning it makes
// sd-bus send the filled-in error as the reply.
int openUri(sd_bus_message*, void*, sd_bus_error* error) {
  return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "PlayMusic plays its own queue only");
}

// The track a call names, as a queue index: -1 when it names none.
int trackArgument(sd_bus_message* call, void* userdata, std::int64_t& index) {
  const char* path = nullptr;
  int r = sd_bus_message_read(call, "o", &path);
  if (r < 0) return r;
  self(userdata).refresh();  // the ids as the queue is now, not as last seen
  // The path points into the message, so it is used here and not kept. The index counts from the
  // start of the queue, not of the window.
  index = self(userdata).window().indexOf(path);
  return 0;
}

// An id that is not in the window leaves the index below 0 and is answered as a success without a
// jump.
int goTo(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  std::int64_t index = -1;
  if (int r = trackArgument(call, userdata, index); r < 0) return r;
  return index < 0 ? doNothing(call, userdata, error) : obey(call, userdata, Action::Jump, index);
}

// The refresh in trackArgument matters most here: an index from an outdated window could belong to
// another track by now, and that one would be removed.
int removeTrack(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  std::int64_t index = -1;
  if (int r = trackArgument(call, userdata, index); r < 0) return r;
  return index < 0 ? doNothing(call, userdata, error) : obey(call, userdata, Action::Remove, index);
}

// The metadata of the tracks asked for that are in the window, in the order asked.
int getTracksMetadata(sd_bus_message* call, void* userdata, sd_bus_error*) {
  self(userdata).refresh();
  const TrackWindow& window = self(userdata).window();
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  // Takes over the reference, so the early returns below release the unfinished reply.
  sim::BusMessagePtr owned(reply);
  if ((r = sd_bus_message_enter_container(call, 'a', "o")) < 0) return r;
  if ((r = sd_bus_message_open_container(reply, 'a', "a{sv}")) < 0) return r;
  const char* path = nullptr;
  // The read gives a positive number for an id, 0 at the end of the array and a negative errno on
  // failure; the test after the loop tells the last two apart.
  while ((r = sd_bus_message_read(call, "o", &path)) > 0) {
    std::int64_t index = window.indexOf(path);
    if (index < 0) continue;
    // The index is a position in the queue, while entries begins at window.first: with first 20,
    // index 23 is entries[3].
    id track = window.entries[static_cast<std::size_t>(index - window.first)].track.get();
    if ((r = appendMetadata(reply, track)) < 0) return r;
  }
  if (r < 0) return r;
  if ((r = sd_bus_message_close_container(reply)) < 0) return r;
  return sd_bus_send(nullptr, reply, nullptr);
}

int addTrack(sd_bus_message*, void*, sd_bus_error* error) {
  return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED,
                          "PlayMusic adds tracks from its standard input only");
}

// Promises that the value stays the same for the life of the object, so clients may cache it; give
// it only to getters with a fixed answer.
constexpr auto kConst = SD_BUS_VTABLE_PROPERTY_CONST;
// Changes are announced with the new value in PropertiesChanged. sd-bus does not notice them
// itself: the code that sees the change has to have the signal emitted.
constexpr auto kChanges = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

}  // namespace

// A const array at namespace scope has internal linkage unless declared extern before; the
// declarations in the header are what make these tables visible to other sources.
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

// Position carries no change flag, so clients learn it by reading. CanPause asks the same question
// as CanPlay and so stays true while a track is paused. CanGoNext is false on the last track: with
// current 2 and count 3, 2 + 1 < 3 fails.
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

// The change signal for Tracks names the property without its value, so a client has to read the
// list again. Listing a signal here only describes it to introspection; sending it is separate.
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

}  // namespace host
