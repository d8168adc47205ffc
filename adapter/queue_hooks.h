// The second load-time initialiser: grafts the tracker onto the host's queue manager.
#pragma once

// Hooks -updatePlayState and -updateCurrentTrackAndIndex of MusicQueueManager, so each
// runs the host's implementation and then sends fetchPelquin, and adds the six tracker
// methods; a selector the class already implements keeps the host's method. With no
// MusicQueueManager in the process it changes nothing. Run it once per process, on the
// loading thread, before any hooked call; a second run would wrap the hooks in
// themselves.
void installQueueHooks();
