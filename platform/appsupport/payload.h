// A messaging-center payload on the bus: a dictionary as a{sv}.
//
//   NSString      s          NSData        ay
//   NSNumber      b (boolean), x (integer), d (double)
//   NSDictionary  a{sv}      NSArray       av
//
// Both directions keep every value and its kind. Reading also takes the integer types
// that other tools may send (y n q i u, and t when it fits in 64 signed bits) as
// integers. Nesting deeper than kMaxPayloadDepth is refused both ways.
#pragma once

#include <optional>
#include <string>

#include <systemd/sd-bus.h>

#include "platform/foundation/dictionary.h"

namespace appsupport {

// Each level of a{sv} is three levels of D-Bus nesting, which the daemon caps at 64.
inline constexpr int kMaxPayloadDepth = 16;

// Why `payload` cannot travel as a{sv} (a value of another class, a string that is not
// UTF-8 or holds a NUL, nesting too deep), or nothing when it can.
PLATFORM_EXPORT std::optional<std::string> unconvertiblePayload(const NSDictionary* payload);

// Appends `payload` (null: an empty dictionary) as a{sv}. Negative errno on failure,
// which unconvertiblePayload foretells except for want of memory.
PLATFORM_EXPORT int appendPayload(sd_bus_message* message, const NSDictionary* payload);

// Reads the a{sv} at the message's read position. Null, with the position anywhere, when
// it holds anything else: another type, an unknown value type, a key given twice,
// nesting too deep.
PLATFORM_EXPORT objc::Ref<NSDictionary> readPayload(sd_bus_message* message);

}  // namespace appsupport
