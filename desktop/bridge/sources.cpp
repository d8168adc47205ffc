#include "desktop/bridge/sources.h"

#include <array>

#include "desktop/bridge/mpd/mpd_source.h"
#include "desktop/bridge/mpris/mpris_source.h"

namespace bridge {

std::span<const SourceVerb> sourceVerbs() {
  static constexpr std::array kVerbs{
      SourceVerb{"mpd", kMpdUsage, "announce MPD's next song as the app org.musicpd.mpd", kMpdDetails,
                 runMpd},
      SourceVerb{"mpris", mpris::kUsage, mpris::kSummary, mpris::kDetails, mpris::runMpris},
  };
  return kVerbs;
}

}  // namespace bridge
