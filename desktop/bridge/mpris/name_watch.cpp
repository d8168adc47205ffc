/*
 * Keeps a map of which connection owns each wanted player name and reports its changes. The
 * constructor installs the match without waiting; the reply to that starts ListNames, and each
 * listed name not yet known gets a GetNameOwner query. Those answers and the NameOwnerChanged
 * signals meet in ownerChanged(), which compares them with owners_ and calls gone and appeared. A
 * failure to watch or to list drops the match and goes to failed.
 */
#include "desktop/bridge/mpris/name_watch.h"

#include <cstring>

namespace bridge::mpris {

namespace {

// With arg0namespace the bus passes on changes of org.mpris.MediaPlayer2 itself and of the dotted
// names under it, and keeps back those of other names.
constexpr const char* kOwnerChangedRule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0namespace='org.mpris.MediaPlayer2'";

}  // namespace

NameWatch::NameWatch(sd_bus* bus, std::function<bool(std::string_view)> wanted, Events events)
    : bus_(bus), wanted_(std::move(wanted)), events_(std::move(events)) {
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_match_async(bus_, &slot, kOwnerChangedRule, onOwnerChanged, onInstalled, this);
  if (r < 0) {
    fail(std::string("cannot watch the session bus's names: ") + std::strerror(-r));
    return;
  }
  match_.reset(slot);
}

void NameWatch::fail(const std::string& line) {
  // Releasing the slot ends the match, so no owner change is reported after the failure.
  match_.reset();
  if (events_.failed) events_.failed(line);
}

int NameWatch::onInstalled(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* self = static_cast<NameWatch*>(userdata);
  if (sd_bus_message_is_method_error(reply, nullptr))
    self->fail("the session bus refused to watch its names: " + errorName(reply));
  else
    self->listNames();
  return 0;
}

void NameWatch::listNames() {
  int r = 0;
  auto call = newMethodCall(bus_, kBusDriver, kBusDriverPath, kBusDriver, "ListNames", r);
  if (call)
    listing_ = BusCall::start(
        bus_, call.get(), [this](sd_bus_message* reply) { takeNames(reply); }, r);
  if (r < 0) fail(std::string("cannot list the session bus's names: ") + std::strerror(-r));
}

void NameWatch::takeNames(sd_bus_message* reply) {
  listing_.reset();
  if (sd_bus_message_is_method_error(reply, nullptr))
    return fail("the session bus did not list its names: " + errorName(reply));
  if (sd_bus_message_enter_container(reply, 'a', "s") <= 0)
    return fail("the session bus's ListNames is not as");
  const char* name = nullptr;
  // A name already in owners_ came by a signal since the match was installed and needs no query.
  while (sd_bus_message_read_basic(reply, 's', &name) > 0)
    if (wanted_(name) && !owners_.contains(name)) askOwner(name);
}

// A name whose owner changes before the answer comes is known from the signal, which
// arrives first: the answer is then dropped with its query.
void NameWatch::askOwner(const std::string& name) {
  int r = 0;
  auto call = newMethodCall(bus_, kBusDriver, kBusDriverPath, kBusDriver, "GetNameOwner", r);
  if (!call || sd_bus_message_append_basic(call.get(), 's', name.c_str()) < 0) return;
  auto done = [this, name](sd_bus_message* reply) {
    // Moved out of the map first, so that the query object lives until this callback returns
    // although its entry is erased.
    auto query = std::move(ownerQueries_[name]);
    ownerQueries_.erase(name);
    const char* owner = nullptr;
    // An error: the name went away meanwhile, which its signal tells.
    if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read_basic(reply, 's', &owner) > 0)
      ownerChanged(name, owner);
  };
  if (auto query = BusCall::start(bus_, call.get(), std::move(done), r))
    ownerQueries_[name] = std::move(query);
}

int NameWatch::onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<NameWatch*>(userdata);
  const char* sender = sd_bus_message_get_sender(m);
  const char *name = nullptr, *before = nullptr, *after = nullptr;
  if (!sender || std::strcmp(sender, kBusDriver) != 0) return 0;
  if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !self->wanted_(name)) return 0;
  // Dropped before the signal is applied, so that an older GetNameOwner answer cannot bring the
  // previous owner back.
  self->ownerQueries_.erase(name);
  self->ownerChanged(name, after);
  return 0;
}

void NameWatch::ownerChanged(const std::string& name, const std::string& owner) {
  auto known = owners_.find(name);
  if (known != owners_.end() && known->second == owner) return;
  // A change from :1.5 to :1.9 erases the old entry and calls gone, then stores :1.9 and calls
  // appeared. An empty new owner means the name was released, and ends after gone.
  if (known != owners_.end()) {
    owners_.erase(known);
    events_.gone(name);
  }
  if (owner.empty()) return;
  owners_[name] = owner;
  events_.appeared(name, owner);
}

}  // namespace bridge::mpris
