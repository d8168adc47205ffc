// For a receiving service that explains what it is sent (pelquinctl listen): the
// messages a serving center ignores, and who sent the message a handler runs for. A
// device's center offers neither; a service built on it sees only what it handles.
#pragma once

#include <functional>
#include <string>

#include "platform/runtime/export.h"
#include "platform/runtime/object.h"

namespace appsupport {

struct IgnoredMessage {
  std::string sender;  // the caller's unique bus name
  std::string name;    // the message name, when one could be read
  std::string reason;  // why no handler got it
};

using IgnoredMessageHandler = std::function<void(const IgnoredMessage&)>;

// From now on `onIgnored` hears, on the loop thread, of every message to `center`'s
// server that reaches no handler: an unknown message name, an unreadable payload, a
// call of another signature or method. Anything but a center is left alone.
PLATFORM_EXPORT void reportIgnoredMessages(id center, IgnoredMessageHandler onIgnored);

// Inside a messaging-center handler: the unique bus name of the message's sender;
// empty anywhere else.
PLATFORM_EXPORT std::string senderOfCurrentMessage();

}  // namespace appsupport
