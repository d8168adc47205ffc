// The hooked host methods run the host's implementation once, then fetchPelquin once,
// through dispatch.
#include <gtest/gtest.h>

#include "tests/library/support/installed_library.h"

namespace {

using Strings = std::vector<std::string>;

void recordFetch(id self, SEL) { fakes::queueOf(self).calls.push_back("fetchPelquin"); }

// Its fetchPelquin only records, so the log shows what the replacement sends.
Class fetchRecordingClass() {
  // Defined once and kept, because a class name can be registered only once in a process. The
  // subclass overrides fetchPelquin alone and inherits the hooked methods.
  static Class cls = [] {
    Class c = objc::defineClass("FetchRecordingQueueManager", fakes::queueManagerClass());
    objc::addMethod(c, sel_registerName("fetchPelquin"), recordFetch);
    return c;
  }();
  return cls;
}

class QueueHooks : public fakes::InstalledLibrary {};

TEST_F(QueueHooks, HostImplementationFirstThenFetchPelquinOnce) {
  for (const char* hooked : {"updatePlayState", "updateCurrentTrackAndIndex"}) {
    // A new manager for each hooked method, so its call log starts empty.
    objc::Id manager = queueManager({fakes::makeTrack("A"), fakes::makeTrack("B")}, 0, fetchRecordingClass());
    send(manager, hooked);
    EXPECT_EQ(fakes::queueOf(manager).calls, (Strings{hooked, "fetchPelquin"})) << hooked;
    // The second send must add exactly two entries, making four: the hook neither stops after one
    // use nor runs the host's method twice.
    send(manager, hooked);
    EXPECT_EQ(fakes::queueOf(manager).calls, (Strings{hooked, "fetchPelquin", hooked, "fetchPelquin"}))
        << hooked;
  }
}

TEST_F(QueueHooks, AHostQueueChangeAnnouncesTheNextTrack) {
  // Without this the artwork request would stay pending and B would not be announced.
  fakes::fetcherOf(fetcher).answerAtOnce = true;
  for (const char* hooked : {"updatePlayState", "updateCurrentTrackAndIndex"}) {
    fakes::clearSentMessages();
    objc::Id manager = queueManager({fakes::makeTrack("A"), fakes::makeTrack("B")}, 0);
    send(manager, hooked);
    EXPECT_EQ(fakes::queueOf(manager).calls, (Strings{hooked, "hasNext", "tracks", "currentTrackIndex"}))
        << hooked;
    // Index 1 is the last of two tracks, so the next change reports none after B.
    fakes::queueOf(manager).current = 1;
    send(manager, hooked);
    EXPECT_EQ(announcements(), (Strings{"B", "none"})) << hooked;
  }
}

}  // namespace
