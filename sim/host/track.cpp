/*
 * Implements the track class on the runtime, with the state kept inside each object.
 * registerTrackClass has to run before makeTrack, which finds the class by name and fills the
 * state once; the methods and trackInfo then read it without a lock.
 */
#include "sim/host/track.h"

#include <uriparser/Uri.h>

#include <atomic>
#include <vector>

#include "platform/foundation/string.h"
#include "platform/runtime/message.h"

namespace host {

namespace {

struct TrackState {
  objc::Ref<NSString> id, title, albumArtist, artURL;
  std::uint64_t number = 0;
};

// Incremented before use, so the first track gets 1 and 0 is left for trackNumber to mean no
// track.
std::atomic<std::uint64_t> lastTrackNumber{0};

const TrackState* stateOfTrack(id obj) { return obj ? objc::stateOf<TrackState>(obj) : nullptr; }

objc::Id title(id self, SEL) { return stateOfTrack(self)->title; }
objc::Id albumArtistString(id self, SEL) { return stateOfTrack(self)->albumArtist; }
objc::Id albumArtURLString(id self, SEL) { return stateOfTrack(self)->artURL; }

// Two objects made from entries with the same id are equal even if their titles differ.
bool isEqual(id self, SEL, id other) {
  const TrackState* theirs = stateOfTrack(other);
  return theirs && stateOfTrack(self)->id->isEqualToString(theirs->id);
}

// Built from the id alone, the one field isEqual: compares. Mixing in another field could give
// equal tracks different hashes and break lookups in hashed collections.
std::int64_t hash(id self, SEL) { return static_cast<std::int64_t>(stateOfTrack(self)->id->hash()); }

std::string text(const objc::Ref<NSString>& s) { return s ? s->str() : std::string(); }

}  // namespace

void registerTrackClass() {
  Class cls = objc::defineClass<TrackState>(kTrackClassName);
  objc::addMethod(cls, sel_registerName("title"), title);
  objc::addMethod(cls, sel_registerName("albumArtistString"), albumArtistString);
  objc::addMethod(cls, sel_registerName("albumArtURLString"), albumArtURLString);
  objc::addMethod(cls, sel_registerName("isEqual:"), isEqual);
  objc::addMethod(cls, sel_registerName("hash"), hash);
}

objc::Id makeTrack(const TrackEntry& entry) {
  objc::Id track = class_createInstance(objc_getClass(kTrackClassName));
  auto* state = objc::stateOf<TrackState>(track);
  state->id = NSString::make(entry.id);
  state->title = NSString::make(entry.title);
  state->albumArtist = NSString::make(entry.albumArtist);
  // Without artwork the reference stays null: albumArtURLString answers null, while trackInfo
  // gives an empty string.
  if (entry.artwork) state->artURL = NSString::make(fileURL(*entry.artwork));
  state->number = ++lastTrackNumber;
  return track;
}

std::uint64_t trackNumber(id track) {
  const TrackState* state = stateOfTrack(track);
  return state ? state->number : 0;
}

TrackInfo trackInfo(id track) {
  const TrackState* state = stateOfTrack(track);
  if (!state) return {};
  return {text(state->id), text(state->title), text(state->albumArtist), text(state->artURL)};
}

std::string fileURL(const std::filesystem::path& absolutePath) {
  // Escaping can turn one byte into three characters, as a space becomes %20, so a path of 10
  // bytes gets a buffer of 38.
  const std::string path = absolutePath.string();
  // uriparser's documented bound for a Unix file name: 7 + 3 * length + 1.
  std::vector<char> uri(8 + 3 * path.size());
  if (uriUnixFilenameToUriStringA(path.c_str(), uri.data()) != URI_SUCCESS) return {};
  return uri.data();
}

}  // namespace host
