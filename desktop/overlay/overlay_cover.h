// Which covers the overlay passes on, to its files and its page: a PNG whose header says
// 60x60, what the library sends. Any other (a header of 12000x12000 would be hundreds of
// megabytes to a browser source that decodes it) is left out and its text still shown,
// said in one line, then at most once a minute however many come (FailureReport).
#pragma once

#include "desktop/sink/received.h"

namespace ctl {

inline constexpr int kCoverSide = 60;

// The message's cover when it may be passed on, else null; a refusal is said once a
// message, whichever of the overlay's sinks asks first. On the listener's loop.
const Buffer* passedCover(const Received& message);

}  // namespace ctl
