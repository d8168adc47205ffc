// For platform pieces only: one-way messages from any thread, bounded in time.
//
// sd-bus connections are not thread-safe, so each thread that sends (the host's main
// thread, the image fetcher's, the command thread) gets a connection of its own, opened
// at its first send and closed when the thread ends. Measured against one shared
// connection behind a timed lock (12 KB payloads, dev build): alike on one thread (about
// 0.14 ms a send), but with 8 threads sending at once the shared connection's lock waits
// reached the 50 ms deadline and sends failed, while per-thread connections stayed under
// 2 ms. A thread's messages leave in the order it sent them.
//
// The write queue holds at most the message in flight: a send that has not emptied it by
// its deadline drops the connection with everything queued on it, and the thread's next
// send opens a new one. A stopped or vanished daemon therefore costs each send at most
// its deadline and no memory. A message that left the process is with the kernel: a
// stopped daemon delivers it when it resumes, unless a later send's deadline closed the
// connection first, much as a device loses what was queued to a receiver that dies.
//
// Whether a destination has an owner is asked of the daemon once per thread and name; a
// match on the daemon's NameOwnerChanged for that name keeps the answer current, and the
// connection takes in what arrived before every send, so a send costs no round trip,
// whether the destination's owner is there or not. A message goes to the daemon even
// when its destination seemed to have no owner: one that has only just taken the name
// may not have reached this thread as a signal yet, and the daemon, which knows, drops
// the message only when there is no owner indeed; so does a first send whose question
// could not be answered by its deadline. The answer a send gives is what the thread
// knew: for a moment after an owner appears or goes, it may say false for a message
// that arrives, or true for one that the daemon drops.
#pragma once

#include <functional>

#include "platform/corefoundation/bus_deadline.h"

namespace corefoundation::bus {

// Builds the message to send on `bus`; null when it cannot.
using MessageMaker = std::function<MessagePtr(sd_bus* bus)>;

// Sends the message that `make` builds and waits until it has left the process, until
// `deadline` at most. True when the message left for a `destination` that this thread
// does not know to have no owner (see above), or for none; false when there is no bus,
// no owner as far as the thread knows, `make` yields null, or the deadline passed (the
// message dropped).
// Locking: none; the calling thread's own connection.
PLATFORM_EXPORT bool sendBefore(Deadline deadline, const MessageMaker& make,
                                const char* destination = nullptr);

// A server of this process has taken a name: every thread's next send to a destination
// it knew to have no owner asks the daemon again, so that a process that serves a name
// and sends to it is never told that nobody serves it. Locking: none.
PLATFORM_EXPORT void nameTakenHere() noexcept;

}  // namespace corefoundation::bus
