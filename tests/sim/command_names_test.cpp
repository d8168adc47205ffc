// The command names pelquinctl posts and the notification's buttons use: any app id the
// bundle-identifier rule accepts has both, but for the library's app that exports no skip.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop/shared/names.h"

namespace {

using ctl::commandNotification;

struct NameCase {
  std::string_view word;
  std::string_view app;
  std::optional<std::string> name;
};

TEST(CommandNames, AnyAppIdHasBothButWhatTheLibraryLeavesOut) {
  const std::string service = PELQUIN_SERVICE_ID;
  const NameCase cases[] = {
      {"skipNext", "com.google.PlayMusic", service + "/skipNext/com.google.PlayMusic"},
      {"skipNext", "org.musicpd.mpd", service + "/skipNext/org.musicpd.mpd"},
      {"manualUpdate", "org.mpris.MediaPlayer2.vlc", service + "/manualUpdate/org.mpris.MediaPlayer2.vlc"},
      {"manualUpdate", "com.soundcloud.TouchApp", service + "/manualUpdate/com.soundcloud.TouchApp"},
      {"skipNext", "com.soundcloud.TouchApp", std::nullopt},
      {"skipNext", "", std::nullopt},
      {"skipNext", "..", std::nullopt},
      {"skipNext", "a/b", std::nullopt},
      {"skipNext", "org.musicpd.mpd\n", std::nullopt},
      {"play", "org.musicpd.mpd", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(commandNotification(c.word, c.app), c.name) << c.word << " " << c.app;
}

}  // namespace
