#include "desktop/overlay/overlay_cover.h"

#include "desktop/sink/failure_report.h"

namespace ctl {

const Buffer* passedCover(const Received& message) {
  const Buffer* artwork = message.artwork();
  if (!artwork) return nullptr;
  if (artwork->png == std::pair{kCoverSide, kCoverSide}) return artwork;
  // Both sinks ask for each message: the one cause, said for the first of them.
  static FailureReport report("overlay");
  static int lastSaid = 0;
  if (message.sequence != lastSaid) {
    lastSaid = message.sequence;
    report("a cover that is not a 60x60 PNG is left out, its text shown");
  }
  return nullptr;
}

}  // namespace ctl
