#include "desktop/bridge/announce/service_watch.h"

#include <cstdio>
#include <set>
#include <string>

#include "common/session_bus.h"
#include "desktop/bridge/loop/event_loop.h"
#include "desktop/shared/names.h"

namespace bridge {

namespace {

class ServiceWatch {
public:
  static ServiceWatch& shared() {
    static ServiceWatch* watch = new ServiceWatch;  // for the process, as the observers are
    return *watch;
  }

  void add(ServiceStartTarget& target) {
    targets_.insert(&target);
    if (!tried_) start();
  }
  void remove(const ServiceStartTarget& target) {
    std::erase_if(targets_, [&target](const ServiceStartTarget* t) { return t == &target; });
  }

private:
  void start() {
    tried_ = true;
    sim::SessionBus session = sim::openSessionBus();
    if (!session.bus) {
      std::fprintf(stderr, "pelquin-bridge: %s; a listener started later will not hear from it\n",
                   session.error.c_str());
      return;
    }
    // Filtered on the name by the daemon: other names coming and going wake nothing.
    const std::string rule =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/"
        "DBus',interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged',arg0='" +
        std::string(ctl::kServiceIdentifier) + "'";
    sd_bus_slot* slot = nullptr;
    if (sd_bus_attach_event(session.bus.get(), eventLoop(), SD_EVENT_PRIORITY_NORMAL) < 0 ||
        sd_bus_add_match_async(session.bus.get(), &slot, rule.c_str(), onOwnerChanged, nullptr, this) < 0)
      return;
    match_.reset(slot);
    bus_ = std::move(session.bus);
  }

  // NameOwnerChanged(name, old, new): a new owner of the service's name.
  static int onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) noexcept {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || !name || !after) return 0;
    if (name != std::string_view(ctl::kServiceIdentifier) || !*after) return 0;
    // A copy: a target may end its session, and so leave the set, while it is told.
    std::set<ServiceStartTarget*> targets = static_cast<ServiceWatch*>(self)->targets_;
    for (ServiceStartTarget* target : targets)
      if (static_cast<ServiceWatch*>(self)->targets_.contains(target)) target->onServiceStarted();
    return 0;
  }

  bool tried_ = false;
  sim::BusPtr bus_;
  sim::BusSlotPtr match_;
  std::set<ServiceStartTarget*> targets_;
};

}  // namespace

void watchService(ServiceStartTarget& target) { ServiceWatch::shared().add(target); }
void unwatchService(const ServiceStartTarget& target) { ServiceWatch::shared().remove(target); }

}  // namespace bridge
