// The service's bus name and the names of the two messages the library sends it, as
// the tests that speak to the service themselves write them.
#pragma once

namespace e2e {

inline constexpr const char* kService = PELQUIN_SERVICE_ID;
inline constexpr const char* kRegisterApp = PELQUIN_SERVICE_ID "/registerApp";
inline constexpr const char* kNextTrack = PELQUIN_SERVICE_ID "/nextTrack";

}  // namespace e2e
