// The next-track tracker: the six methods that installQueueHooks adds to the host's
// MusicQueueManager. `self` is always a queue manager.
//
// Every use of one of them, by the hooks, the command callbacks or each other, is a
// message sent to the queue manager, so a subclass's override is the one that runs.
// fetchPelquin and manuallyUpdate must not run at the same time on one queue manager
// (the host's thread or the command thread); the artwork completion may run on any
// thread. No lock.
#pragma once

#include "platform/runtime/class.h"
#include "platform/runtime/selector.h"

namespace tracker {

// -lastSentTrack: the track most recently chosen for announcement, or absent. An
// association of the queue manager that holds the track strongly.
objc::Id lastSentTrack(id self, SEL);
// -setLastSentTrack: replaces it (absent empties it).
void setLastSentTrack(id self, SEL, id track);

// -fetchPelquin: announces the track after the current one when it is not the last one
// announced. A new track is announced from the artwork completion, once its 60 by 60
// artwork has been fetched, and only while it is still lastSentTrack; at once, without
// artwork, when there is no image fetcher. With no next track (hasNext false, or no
// entry in tracks at currentTrackIndex + 1; a currentTrackIndex below -1 has none) it
// announces that, and forgets the last announcement so that the track is announced when
// it becomes next again.
void fetchPelquin(id self, SEL);

// -serializeTrack:image: a new track metadata dictionary: kTitle and kSubtitle from the
// track's title and albumArtistString when they are strings, kArtwork the image's PNG
// bytes when there are any.
objc::Id serializeTrackImage(id self, SEL, id track, id image);

// -manuallyUpdate: forgets the last announcement, then fetchPelquin.
void manuallyUpdate(id self, SEL);

// -skipNext: removes the entry at currentTrackIndex + 1 (entry 0 for an index of -1)
// when hasNext says there is one and tracks holds it. Sends nothing.
void skipNext(id self, SEL);

}  // namespace tracker
