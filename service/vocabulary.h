// The names the library and the receiving service agree on.
//
// Every constant is a string object complete in the library's data before any load-time
// code runs (constinit), never freed and never changed. Each composed name carries the
// service identifier (the build setting PELQUIN_SERVICE_ID) as a prefix joined at build
// time. All but kServiceIdentifier are exported under their plain C names.
#pragma once

#include "platform/foundation/string.h"
#include "service/export.h"

// name, value: the closed list of exported constants.
#define PELQUIN_VOCABULARY(X)                                                         \
  X(kRegisterApp, PELQUIN_SERVICE_ID "/registerApp")                                  \
  X(kNextTrackMessage, PELQUIN_SERVICE_ID "/nextTrack")                               \
  X(kShowPelquin, PELQUIN_SERVICE_ID "/showPelquin")                                  \
  X(kHidePelquin, PELQUIN_SERVICE_ID "/hidePelquin")                                  \
  X(kUpdateLabels, PELQUIN_SERVICE_ID "/updateLabels")                                \
  X(kSkipNext, "skipNext")                                                            \
  X(kManualUpdate, "manualUpdate")                                                    \
  X(kSPTSkipNext, PELQUIN_SERVICE_ID "/skipNext/com.spotify.client")                  \
  X(kAPMSkipNext, PELQUIN_SERVICE_ID "/skipNext/com.apple.Music")                     \
  X(kDZRSkipNext, PELQUIN_SERVICE_ID "/skipNext/com.deezer.Deezer")                   \
  X(kPODSkipNext, PELQUIN_SERVICE_ID "/skipNext/com.apple.podcasts")                  \
  X(kYTMSkipNext, PELQUIN_SERVICE_ID "/skipNext/com.google.ios.youtubemusic")         \
  X(kGPMSkipNext, PELQUIN_SERVICE_ID "/skipNext/com.google.PlayMusic")                \
  X(kTDLSkipNext, PELQUIN_SERVICE_ID "/skipNext/com.aspiro.TIDAL")                    \
  X(kANGSkipNext, PELQUIN_SERVICE_ID "/skipNext/com.anghami.anghami")                 \
  X(kSPTManualUpdate, PELQUIN_SERVICE_ID "/manualUpdate/com.spotify.client")          \
  X(kAPMManualUpdate, PELQUIN_SERVICE_ID "/manualUpdate/com.apple.Music")             \
  X(kDZRManualUpdate, PELQUIN_SERVICE_ID "/manualUpdate/com.deezer.Deezer")           \
  X(kPODManualUpdate, PELQUIN_SERVICE_ID "/manualUpdate/com.apple.podcasts")          \
  X(kYTMManualUpdate, PELQUIN_SERVICE_ID "/manualUpdate/com.google.ios.youtubemusic") \
  X(kSDCManualUpdate, PELQUIN_SERVICE_ID "/manualUpdate/com.soundcloud.TouchApp")     \
  X(kGPMManualUpdate, PELQUIN_SERVICE_ID "/manualUpdate/com.google.PlayMusic")        \
  X(kTDLManualUpdate, PELQUIN_SERVICE_ID "/manualUpdate/com.aspiro.TIDAL")            \
  X(kANGManualUpdate, PELQUIN_SERVICE_ID "/manualUpdate/com.anghami.anghami")         \
  X(kApp, "app")                                                                      \
  X(kMetadata, "metadata")                                                            \
  X(kTitle, "title")                                                                  \
  X(kSubtitle, "subtitle")                                                            \
  X(kSkipable, "skipable")                                                            \
  X(kArtwork, "artwork")

extern "C" {
#define PELQUIN_DECLARE_CONSTANT(name, value) PELQUIN_EXPORT extern NSString* const name;
PELQUIN_VOCABULARY(PELQUIN_DECLARE_CONSTANT)
#undef PELQUIN_DECLARE_CONSTANT
}

// The service's reverse-DNS identifier: the settings domain, the messaging center's
// name and the prefix above. Inside the library only.
extern NSString* const kServiceIdentifier;
