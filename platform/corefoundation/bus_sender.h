// For platform pieces only: one-way messages from any thread, bounded in time.
//
// One connection per process carries every one-way send (messaging-center messages and
// Darwin notifications), behind one timed lock: sd-bus connections are not thread-safe,
// and a connection per thread would make each new thread pay a connection set-up (and,
// with a stopped daemon, lose its first sends to authentication). A send holds the lock
// only until its own deadline, which counts from the call, waiting for the lock
// included; so concurrent senders each return by their own deadline however stuck the
// bus is.
//
// The write queue holds at most the message in flight: a send that has not emptied it by
// its deadline drops the connection with everything queued on it, and the next send
// opens a new one. A stopped or vanished daemon therefore costs each send at most its
// deadline and no memory.
#pragma once

#include <functional>

#include "platform/corefoundation/bus_deadline.h"

namespace corefoundation::bus {

// Builds the message to send on `bus`; null when it cannot.
using MessageMaker = std::function<MessagePtr(sd_bus* bus)>;

// Sends the message that `make` builds and waits until it has left the process, until
// `deadline` at most. With a `destination`, first asks the bus whether that name has an
// owner and sends nothing when it has none. True when the message left; false when there
// is no bus, no owner, `make` yields null, or the deadline passed (the message dropped).
// Locking: the sending connection's lock, until `deadline` at most; `make` runs under it.
PLATFORM_EXPORT bool sendBefore(Deadline deadline, const MessageMaker& make,
                                const char* destination = nullptr);

}  // namespace corefoundation::bus
