// Private to AppSupport: the serving side of one center.
//
// A connection of its own owns the center's well-known name and exports the message
// method, flagged as taking no reply; a caller that asks for one all the same gets an
// empty dictionary, as from a handler that returns nothing. The main run loop processes
// the connection, so handlers run there. Made on any thread; after start() only the loop
// thread touches it.
#pragma once

#include <memory>
#include <string>

#include "platform/appsupport/handlers.h"
#include "platform/corefoundation/bus_handles.h"

namespace appsupport::detail {

class Server {
public:
  // Connects, exports the method and requests the name, waiting a bounded time for the
  // daemon. Raises NSInvalidArgumentException when there is no bus, the name is taken
  // (the reason names the owner's pid when the daemon tells it) or is no bus name, or
  // the daemon does not answer in time.
  static std::shared_ptr<Server> start(const std::string& name, std::shared_ptr<HandlerTable> handlers);

  // Releases the name (waiting a bounded time) and closes the connection. Loop thread.
  ~Server();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

private:
  Server(std::string name, std::shared_ptr<HandlerTable> handlers);
  static const sd_bus_vtable* vtable();
  static int onMessage(sd_bus_message* message, void* userdata, sd_bus_error* error) noexcept;
  // Sees every incoming message before the method table does, for the calls it refuses.
  static int onAnyMessage(sd_bus_message* message, void* userdata, sd_bus_error* error) noexcept;
  void ignored(sd_bus_message* message, std::string name, std::string reason) const noexcept;

  std::string name_;
  std::shared_ptr<HandlerTable> handlers_;
  corefoundation::bus::BusPtr bus_;
  corefoundation::bus::SlotPtr object_;
  corefoundation::bus::SlotPtr filter_;
};

// Destroys `server` on the loop thread: at once when called there, else soon.
void retire(std::shared_ptr<Server> server);

}  // namespace appsupport::detail
