// For platform pieces only: one-way messages from any thread, bounded in time.
//
// A process sends on one connection of its own, opened at its first send. A sending
// thread, in its turn, builds its message and hands it to the connection's write queue,
// and never waits on the socket: a thread of the platform's own, the sender thread,
// writes what is queued whenever the daemon reads, and takes in what the daemon sends
// back. Messages therefore leave in the order they were sent, from every
// thread of the process, as a device's port queue keeps them. Sends take the connection
// in the order they asked for it, so that none starves while others keep sending: with
// 8 threads sending 12 KB payloads at once (dev build, load average near 39, five runs)
// a send took 0.13 to 0.74 ms on average and 4.6 to 21.6 ms at the slowest, none failed;
// with the connection per thread that this replaced, 0.07 to 0.14 ms and 12.6 to 16.1 ms
// (load near 29, three runs). One thread alone: 0.02 to 0.07 ms.
//
// A daemon that stalls (stopped, busy, still answering a new connection's greeting) loses
// nothing: what the kernel will not take waits in the write queue, at most kQueueDepth
// messages deep, and the sender thread delivers it once the daemon reads again, with no
// later send needed. A send that finds the queue full waits for room until its deadline,
// then gives up. What is queued is lost only when the daemon goes away, much as a device
// loses what was queued to a receiver that dies, or when the process ends first.
//
// Whether a destination has an owner is asked of the daemon once per name; a match on
// the daemon's NameOwnerChanged for that name keeps the answer current, and the sender
// thread takes it in as it arrives, so a send costs no round trip, whether the
// destination's owner is there or not. A message goes to the daemon even when its
// destination seemed to have no owner: one that has only just taken the name may not
// have reached this process as a signal yet, and the daemon, which knows, drops the
// message only when there is no owner indeed and it cannot start one (the messaging
// center lets it start a service whose session service file is installed; it then
// holds the message until the name is owned); so does a first send whose question could
// not be answered by its deadline. The answer a send gives is what the process knew: for
// a moment after an owner appears or goes, it may say false for a message that arrives,
// or true for one that the daemon drops.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/corefoundation/bus_deadline.h"

namespace corefoundation::bus {

// Messages that may wait in the process for a stalled daemon, the connection's own calls
// to the daemon (its greeting, owner questions) among them.
inline constexpr std::uint64_t kQueueDepth = 16;

// Builds the message to send on `bus`; null when it cannot. Called on the sending
// thread, before the send returns.
using MessageMaker = std::function<MessagePtr(sd_bus* bus)>;

// Sends the message that `make` builds, waiting on the daemon until `deadline` at most:
// for an answer about the destination's owner, room in the queue, a new connection's
// greeting. True when
// the message left or is queued, for a `destination` that the process does not know to
// have no owner (see above), or for none; false when there is no bus, no owner as far as
// the process knows, `make` yields null, or the queue stayed full until the deadline (the
// message dropped, nothing queued before it).
// Locking: takes the connection's turn, after the sends that asked for it first; each
// holds it only to build and queue its message, never while it waits on the daemon.
PLATFORM_EXPORT bool sendBefore(Deadline deadline, const MessageMaker& make,
                                const char* destination = nullptr);

// A server of this process has taken a name: the next send to a destination that the
// process knew to have no owner asks the daemon again, so that a process that serves a
// name and sends to it is never told that nobody serves it. Locking: none.
PLATFORM_EXPORT void nameTakenHere() noexcept;

}  // namespace corefoundation::bus
