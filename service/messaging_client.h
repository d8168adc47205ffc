// The only two operations that send anything to the receiving service.
//
// Both send one-way on the messaging center named kServiceIdentifier, obtained afresh on
// every call, and wait for no reply. With the messaging-center class missing from the
// process, or no handle from it, they return without sending; the class is looked up
// again on the next call. Any thread; no lock.
#pragma once

#include "platform/foundation/dictionary.h"
#include "service/export.h"

extern "C" {

// Sends kRegisterApp with exactly { kApp: the main bundle's identifier }. Sends nothing
// when the app has no bundle identifier: the payload is defined only with it.
PELQUIN_EXPORT void registerApp();

// Sends kNextTrackMessage with { kApp: the main bundle's identifier, kMetadata: metadata };
// each entry left out when its value is absent. Without metadata the message says that
// the queue has no next track.
PELQUIN_EXPORT void sendNextTrackMetadata(NSDictionary* metadata);
}
