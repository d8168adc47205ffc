// A messaging-center payload on the bus: a dictionary as a{sv}.
//
//   NSString      s          NSData        ay
//   NSNumber      b (boolean), x (integer), d (double)
//   NSDictionary  a{sv}      NSArray       av
//
// Every string travels byte for byte. One that D-Bus refuses as `s` (a NUL, a
// noncharacter, bytes that are not UTF-8) goes as (ay), a struct of its bytes; a
// dictionary with such a key goes as a(ayv), every key as its bytes. The payload itself
// is then a(ayv) in place of a{sv}.
//
// Both directions keep every value and its kind. Reading also takes the integer types
// that other tools may send (y n q i u, and t when it fits in 64 signed bits) as
// integers. Nesting deeper than kMaxPayloadDepth is refused both ways.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <systemd/sd-bus.h>

#include "platform/foundation/dictionary.h"

namespace appsupport {

// Each level of a{sv} is three levels of D-Bus nesting, which the daemon caps at 64.
inline constexpr int kMaxPayloadDepth = 16;

// Why `payload` cannot travel (a value that is not of a property-list class, nesting too
// deep), or nothing when it can.
PLATFORM_EXPORT std::optional<std::string> unconvertiblePayload(const NSDictionary* payload);

// Appends `payload` (null: an empty dictionary) as a{sv} or a(ayv). Negative errno on failure,
// which unconvertiblePayload foretells except for want of memory.
PLATFORM_EXPORT int appendPayload(sd_bus_message* message, const NSDictionary* payload);

// Whether a message must travel with its name and payload keys as bytes: when D-Bus
// will not carry one of them as a string.
PLATFORM_EXPORT bool travelsAsBytes(std::string_view name, const NSDictionary* payload);

// Appends the message name and `payload`: as s a{sv}, or with `asBytes` as ay a(ayv).
PLATFORM_EXPORT int appendMessage(sd_bus_message* message, std::string_view name, const NSDictionary* payload,
                                  bool asBytes);

struct ReceivedMessage {
  std::string name;
  objc::Ref<NSDictionary> payload;
};

// Reads a message name and payload in either form; nothing when the body is neither.
PLATFORM_EXPORT std::optional<ReceivedMessage> readMessage(sd_bus_message* message);

// Reads the a{sv} or a(ayv) at the message's read position. Null, with the position anywhere, when
// it holds anything else: another type, an unknown value type, a key given twice,
// nesting too deep.
PLATFORM_EXPORT objc::Ref<NSDictionary> readPayload(sd_bus_message* message);

}  // namespace appsupport
