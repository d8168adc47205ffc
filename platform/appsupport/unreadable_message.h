// Private to AppSupport: why a serving center cannot read a message's name and payload,
// said to the caller (its InvalidArgs error) and to a service's report of what it
// ignored.
#pragma once

#include <string>

#include <systemd/sd-bus.h>

namespace appsupport::detail {

// Called once reading `message` has failed; moves its read position anywhere. dbus-daemon
// carries a string that sd-bus will not read (a noncharacter, which gdbus and libdbus
// send): that cause is named as such; any other is the payload's shape.
std::string unreadableReason(sd_bus_message* message);

}  // namespace appsupport::detail
