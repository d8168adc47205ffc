// CPDistributedMessagingCenter (AppSupport): a named one-way message channel.
//
// The class is registered in the runtime under kClassName; clients and servers use it
// only through dispatch, as on a device:
//
//   +centerNamed:                          "@@:@"    a handle on the center of that name
//   -sendMessageName:userInfo:             "B@:@@"   one-way; whether the message left
//   -runServerOnCurrentThread              "v@:"     serve on the main run loop
//   -registerForMessageName:target:selector:  "v@:@@:"  handler: "v@:@@" (name, userInfo)
//   -stopServer                            "v@:"
//
// On the bus, a center is the well-known name it is called by, a message a method call
// kMethod of kInterface on kPath with no reply expected, carrying the message name and
// the payload as a{sv} (payload.h; a null payload travels as an empty dictionary). A
// message whose name or a payload key D-Bus will not carry as a string goes as
// kBytesMethod, the name as its bytes and the payload as a(ayv). A caller of another
// kind that expects a reply gets an empty dictionary once the message is taken, or an
// error for a payload the center cannot read. A send
// is NO when nobody serves the name, and never blocks its caller for long (see
// kSendDeadline): an undeliverable message is dropped. On a bus with a session service
// file for the name, a send to it while nobody serves it starts the service, which gets
// the message once it owns the name (the send is NO all the same). In the app sandbox a handle's
// sends are dropped until RocketBootstrap is applied to it. A null message name, or a
// payload that is not a dictionary of strings, data, numbers, arrays and dictionaries,
// raises; so does serving a name that is taken, or serving twice, or with no bus. A
// message with no handler is ignored (service_diagnostics.h tells a service of it).
#pragma once

#include <chrono>

namespace appsupport {

inline constexpr const char* kClassName = "CPDistributedMessagingCenter";
inline constexpr const char* kPath = "/org/pelquin/MessagingCenter";
inline constexpr const char* kInterface = "org.pelquin.MessagingCenter";
inline constexpr const char* kMethod = "Message";              // s a{sv}
inline constexpr const char* kBytesMethod = "MessageAsBytes";  // ay a(ayv)
inline constexpr std::chrono::milliseconds kSendDeadline{50};

}  // namespace appsupport
