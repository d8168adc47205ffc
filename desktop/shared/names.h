// The names pelquinctl shares with the library, built from the service identifier
// (the build setting PELQUIN_SERVICE_ID) as the library builds its own: pelquinctl links
// nothing of the library.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ctl {

inline constexpr std::string_view kServiceIdentifier = PELQUIN_SERVICE_ID;
inline constexpr std::string_view kDefaultApp = "com.google.PlayMusic";
inline constexpr std::string_view kSkipNextWord = "skipNext";
inline constexpr std::string_view kManualUpdateWord = "manualUpdate";

// The running listener's own name and object, where pelquinctl status asks it
// Status() -> s, the JSON text of status_book.h.
inline constexpr const char* kListenerPath = "/org/pelquin/Listener";
inline constexpr const char* kListenerInterface = "org.pelquin.Listener";
inline constexpr const char* kStatusMethod = "Status";
std::string listenerBusName();

std::string registerAppMessage();
std::string nextTrackMessage();

// service identifier + "/" + word + "/" + app, for an app id the bundle-identifier rule
// accepts: any other program announcing for an app (the bridge) obeys the same two
// names. None for an app of the library's that does not export that command.
std::optional<std::string> commandNotification(std::string_view word, std::string_view app);
// Every library app's notification for `word`, for the apps that have one.
std::vector<std::string> commandNotifications(std::string_view word);
// The library's apps that have a notification for `word`, comma-separated, for error lines.
std::string appsWithCommand(std::string_view word);
// The same as a list; with no word, every app the library has a name for.
std::vector<std::string_view> knownApps(std::string_view word = {});

}  // namespace ctl
