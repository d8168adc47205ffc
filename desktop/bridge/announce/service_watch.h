// A listener that starts after an app's session: it has missed the registration and the
// next track, so every session says them again when the service's name gets a new owner
// (NameOwnerChanged on the session bus, watched on the bridge's loop). Loop thread.
#pragma once

namespace bridge {

class ServiceStartTarget {
public:
  virtual void onServiceStarted() = 0;

protected:
  ~ServiceStartTarget() = default;
};

// `target` is told of each new owner of the service's name until unwatchService. The
// first watch connects to the session bus; without one, nothing is watched (said once).
void watchService(ServiceStartTarget& target);
void unwatchService(const ServiceStartTarget& target);

}  // namespace bridge
