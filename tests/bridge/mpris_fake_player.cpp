/*
 * Acts as an MPRIS player on its own session bus connection, driven by the caller's event loop.
 * Method calls on its one object arrive in onCall and go to answer, which builds the reply from
 * the public fields as they are at that moment and records some of what was asked. Changing a
 * field sends nothing: a test that wants the bridge to notice must also call invalidate or
 * emitTrackRemoved. Neither the name nor an answer can come until the loop runs.
 */
#include "tests/bridge/mpris_fake_player.h"

#include <stdexcept>

#include <string_view>
#include "common/session_bus.h"

namespace bridge::mpris::test {

namespace {

constexpr const char* kFakePath = "/org/mpris/MediaPlayer2";
constexpr const char* kFakePlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kFakeTrackList = "org.mpris.MediaPlayer2.TrackList";
constexpr const char* kFakeProperties = "org.freedesktop.DBus.Properties";

}  // namespace

FakePlayer::FakePlayer(sd_event* loop, const std::string& name) {
  bus_ = sim::openSessionBus().bus;
  if (!bus_ || sd_bus_attach_event(bus_.get(), loop, 0) < 0)
    throw std::runtime_error("no bus for the player");
  sd_bus_slot* slot = nullptr;
  // The object keeps this as its userdata, so the player must stay at the same address while the
  // connection lives.
  if (sd_bus_add_object(bus_.get(), &slot, kFakePath, onCall, this) < 0)
    throw std::runtime_error("no object");
  // Taken over before the name request below reuses the raw pointer for its own slot.
  object_.reset(slot);
  // Runs from the event loop when the bus replies, after the constructor has returned; until then
  // owned_ is false.
  auto owned = [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
    static_cast<FakePlayer*>(userdata)->owned_ = !sd_bus_message_is_method_error(reply, nullptr);
    return 0;
  };
  if (sd_bus_request_name_async(bus_.get(), &slot, name.c_str(), 0, owned, this) < 0)
    throw std::runtime_error("cannot ask for the name");
  nameRequest_.reset(slot);
}

std::string FakePlayer::uniqueName() const {
  // Stays null if the call fails, which then gives an empty string.
  const char* unique = nullptr;
  sd_bus_get_unique_name(bus_.get(), &unique);
  return unique ? unique : "";
}

int FakePlayer::onCall(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  return static_cast<FakePlayer*>(userdata)->answer(m, error);
}

// Appends one a{sv} map: empty for an empty id, the track id alone for an id that metadata does
// not hold, and four entries for a known track.
int FakePlayer::appendMetadata(sd_bus_message* reply, const std::string& id) {
  if (id.empty()) return sd_bus_message_append(reply, "a{sv}", 0);
  auto track = metadata.find(id);
  if (track == metadata.end())
    return sd_bus_message_append(reply, "a{sv}", 1, "mpris:trackid", "o", id.c_str());
  const Track& t = track->second;
  // The 1 after "as" is the number of strings in that array, so each track has one album artist.
  // Empty texts are sent as empty strings, not left out.
  return sd_bus_message_append(reply, "a{sv}", 4, "mpris:trackid", "o", id.c_str(), "xesam:title", "s",
                               t.title.c_str(), "xesam:albumArtist", "as", 1, t.albumArtist.c_str(),
                               "mpris:artUrl", "s", t.artUrl.c_str());
}

// The property's variant: the test's own value, else the one its state gives.
int FakePlayer::appendProperty(sd_bus_message* reply, const std::string& name) {
  // A raw value wins over the state, whatever its type, and can also supply a property the
  // branches below do not know. Its writer must append exactly what its signature declares.
  if (auto own = raw.find(name); own != raw.end()) {
    int r = sd_bus_message_open_container(reply, 'v', own->second.type.c_str());
    if (r >= 0) r = own->second.write(reply);
    return r < 0 ? r : sd_bus_message_close_container(reply);
  }
  // Once a step fails, r stays negative, the later steps are skipped and that error is returned.
  int r = 0;
  if (name == "Tracks") {
    r = sd_bus_message_open_container(reply, 'v', "ao");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "o");
    for (const auto& t : tracks)
      if (r >= 0) r = sd_bus_message_append_basic(reply, 'o', t.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
  } else if (name == "Metadata") {
    r = sd_bus_message_open_container(reply, 'v', "a{sv}");
    if (r >= 0) r = appendMetadata(reply, current);
  } else if (name == "LoopStatus") {
    return sd_bus_message_append(reply, "v", "s", loopStatus.c_str());
  } else if (name == "Shuffle") {
    // sd-bus reads a D-Bus boolean from the variable arguments as an int.
    return sd_bus_message_append(reply, "v", "b", int{shuffle});
  } else if (name == "CanEditTracks") {
    return sd_bus_message_append(reply, "v", "b", int{canEditTracks});
  } else {
    // Returned before anything is appended, so that answer can turn it into an unknown property
    // error.
    return -ENOENT;
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

int FakePlayer::getAll(sd_bus_message* m, sd_bus_message* reply, sd_bus_error* error) {
  const char* interface = nullptr;
  if (sd_bus_message_read(m, "s", &interface) < 0) return -EINVAL;
  // Setting the error returns a negative errno; answer passes it on and sd-bus replies with the
  // error, while the half-made reply is dropped. The refused call is not counted in getAllCalls.
  if (std::string_view(interface) != kFakePlayer)
    return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_INTERFACE, "only the Player's");
  ++getAllCalls;
  std::vector<std::string> names{"Metadata", "Shuffle"};
  // LoopStatus is listed when the state or a raw value provides it. With an empty loopStatus and
  // no raw entry, the reply holds just Metadata and Shuffle.
  if (!loopStatus.empty() || raw.count("LoopStatus")) names.emplace_back("LoopStatus");
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  for (const auto& name : names) {
    // Each dictionary entry is a name followed by its variant, and must be closed before the next
    // one is opened.
    if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(reply, 's', name.c_str());
    if (r >= 0) r = appendProperty(reply, name);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

int FakePlayer::answer(sd_bus_message* m, sd_bus_error* error) {
  // A positive result tells sd-bus that the call was handled, so it sends no error of its own and
  // the caller waits until its timeout.
  if (stalled) return 1;  // taken, never answered
  // D-Bus lets a caller leave the interface out. It is then empty, matches no branch and ends as
  // an unknown method.
  std::string_view interface = sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
  std::string_view member = sd_bus_message_get_member(m);
  sd_bus_message* reply = nullptr;
  if (sd_bus_message_new_method_return(m, &reply) < 0) return -ENOMEM;
  // Releases the reply on each path out of here, including those that return an error instead of
  // sending it.
  sim::BusMessagePtr owned(reply);
  int r = 0;
  if (interface == kFakeProperties && member == "GetAll") {
    if ((r = getAll(m, reply, error)) < 0) return r;
  } else if (interface == kFakeProperties && member == "Get") {
    const char *of = nullptr, *name = nullptr;
    if (sd_bus_message_read(m, "ss", &of, &name) < 0) return -EINVAL;
    // With serveTrackList off, this and the two TrackList methods below are refused, as by a
    // player without that optional interface.
    if (std::string_view(of) == kFakeTrackList && !serveTrackList)
      return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_INTERFACE, "no track list");
    if ((r = appendProperty(reply, name)) == -ENOENT)
      return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_PROPERTY, "no such property");
  } else if (interface == kFakeTrackList && member == "GetTracksMetadata" && serveTrackList) {
    std::vector<std::string> asked;
    const char* id = nullptr;
    if (sd_bus_message_enter_container(m, 'a', "o") < 0) return -EINVAL;
    while (sd_bus_message_read_basic(m, 'o', &id) > 0) asked.emplace_back(id);
    // Recorded as one list per call, so a test can see both how often metadata was asked for and
    // which ids went together.
    metadataAsked.push_back(asked);
    r = sd_bus_message_open_container(reply, 'a', "a{sv}");
    // With noTrackMetadata set, the array is still opened and closed, so the reply is valid but
    // empty.
    for (const auto& a : asked)
      if (r >= 0 && !noTrackMetadata) r = appendMetadata(reply, a);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  } else if (interface == kFakeTrackList && member == "RemoveTrack" && serveTrackList) {
    const char* id = nullptr;
    if (sd_bus_message_read(m, "o", &id) < 0) return -EINVAL;
    // Just noted: tracks keeps the id and no signal goes out until the test does both. The caller
    // gets an empty reply.
    removed.emplace_back(id);
  } else {
    return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_METHOD, "not here");
  }
  if (r < 0) return r;
  // With no bus given, sd-bus uses the connection the reply belongs to.
  return sd_bus_send(nullptr, reply, nullptr);
}

void FakePlayer::invalidate(const char* interface, const std::vector<std::string>& properties) {
  sd_bus_message* signal = nullptr;
  if (sd_bus_message_new_signal(bus_.get(), &signal, kFakePath, kFakeProperties, "PropertiesChanged") < 0)
    return;
  sim::BusMessagePtr owned(signal);
  // The map of changed values is empty and the names follow in the invalidated list, so a listener
  // has to ask again to learn the new values.
  int r = sd_bus_message_append(signal, "sa{sv}", interface, 0);
  if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "s");
  for (const auto& p : properties)
    if (r >= 0) r = sd_bus_message_append_basic(signal, 's', p.c_str());
  if (r >= 0) r = sd_bus_message_close_container(signal);
  // A signal that could not be built completely is not sent.
  if (r >= 0) sd_bus_send(bus_.get(), signal, nullptr);
}

// Leaves tracks and metadata as they are, so a test can announce a removal that its state does not
// show.
void FakePlayer::emitTrackRemoved(const std::string& id) {
  sd_bus_emit_signal(bus_.get(), kFakePath, kFakeTrackList, "TrackRemoved", "o", id.c_str());
}

}  // namespace bridge::mpris::test
