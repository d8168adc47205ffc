// The added methods reach each other by dispatch: a queue manager subclass's override of
// fetchPelquin, lastSentTrack or setLastSentTrack: is what manuallyUpdate, fetchPelquin
// and the artwork completion use.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/library/support/installed_library.h"

namespace {

using Strings = std::vector<std::string>;

SEL sel(const char* name) { return sel_registerName(name); }

// What the lastSentTrack override answers.
objc::Id answeredLastSent;

// A null track gives "nil", so a forgotten track is logged as "setLastSentTrack: nil".
std::string titleOf(id track) {
  if (!track) return "nil";
  return asString(objc::send<objc::Id>(track, sel("title")))->str();
}

// Appends to the log in which the fake queue notes the host's own calls, so overrides and queue
// reads come out in one sequence that a test can compare.
void record(id self, const std::string& call) { fakes::queueOf(self).calls.push_back(call); }

// Makes a subclass of the fake queue manager with one method of its own; the superclass keeps its
// implementation. A class name can be defined only once, so each caller keeps the result in a
// static.
Class overriding(const char* name, const char* selector, IMP imp, const char* types) {
  Class cls = objc::defineClass(name, fakes::queueManagerClass());
  class_addMethod(cls, sel(selector), imp, types);
  return cls;
}

// The answer is read from answeredLastSent at each call, not when the class is made, so one class
// serves cases with different answers.
Class lastSentAnswering() {
  static Class cls =
      overriding("LastSentAnsweringQueueManager", "lastSentTrack", reinterpret_cast<IMP>(+[](id self, SEL) {
                   record(self, "lastSentTrack");
                   return answeredLastSent;
                 }),
                 "@@:");
  return cls;
}

// The override logs the title and stores nothing. After a fetch the sent track is therefore not
// remembered, and the case expects one request but no announcement once it completes.
Class settingRecorder() {
  static Class cls = overriding("SetLastSentRecordingQueueManager",
                                "setLastSentTrack:", reinterpret_cast<IMP>(+[](id self, SEL, id track) {
                                  record(self, "setLastSentTrack: " + titleOf(track));
                                }),
                                "v@:@");
  return cls;
}

// Logs the call and fetches nothing, so manuallyUpdate ends with no artwork request when it goes
// through this override.
Class fetchRecorder() {
  static Class cls =
      overriding("FetchPelquinRecordingQueueManager", "fetchPelquin",
                 reinterpret_cast<IMP>(+[](id self, SEL) { record(self, "fetchPelquin"); }), "v@:");
  return cls;
}

class TrackerDispatch : public fakes::InstalledLibrary {};

TEST_F(TrackerDispatch, OverridesOfTheAddedMethodsAreWhatTheOthersUse) {
  objc::Id next = fakes::makeTrack("A");
  struct Case {
    const char* what;
    // A function rather than a class, so each subclass is defined when its case first needs it.
    std::function<Class()> cls;
    // The manager is created at index 0, so {X, A} makes A the next track and {X} leaves none.
    std::vector<objc::Id> queue;
    objc::Id lastSent;     // what the lastSentTrack override answers
    const char* action;    // sent to the manager
    Strings calls;         // of the overrides, in order
    std::size_t requests;  // artwork fetches asked for
    Strings announced;     // once every fetch has completed
  } cases[] = {
      {"fetchPelquin asks lastSentTrack, which says the next track went out",
       lastSentAnswering,
       {fakes::makeTrack("X"), next},
       next,
       "fetchPelquin",
       {},
       0,
       {}},
      {"the completion asks lastSentTrack, which names another track",
       lastSentAnswering,
       {fakes::makeTrack("X"), next},
       fakes::makeTrack("Z"),
       "fetchPelquin",
       {},
       1,
       {}},
      {"manuallyUpdate's fetch asks lastSentTrack",
       lastSentAnswering,
       {fakes::makeTrack("X"), next},
       next,
       "manuallyUpdate",
       {},
       0,
       {}},
      {"fetchPelquin stores through setLastSentTrack:, which keeps nothing",
       settingRecorder,
       {fakes::makeTrack("X"), next},
       nullptr,
       "fetchPelquin",
       {"setLastSentTrack: A"},
       1,
       {}},
      {"fetchPelquin forgets through setLastSentTrack: when nothing is next",
       settingRecorder,
       {fakes::makeTrack("X")},
       nullptr,
       "fetchPelquin",
       {"setLastSentTrack: nil"},
       0,
       {"none"}},
      {"manuallyUpdate forgets through setLastSentTrack:",
       settingRecorder,
       {fakes::makeTrack("X"), next},
       nullptr,
       "manuallyUpdate",
       {"setLastSentTrack: nil", "setLastSentTrack: A"},
       1,
       {}},
      {"manuallyUpdate fetches through fetchPelquin",
       fetchRecorder,
       {fakes::makeTrack("X"), next},
       nullptr,
       "manuallyUpdate",
       {"fetchPelquin"},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must be set before the action is sent, because the override reads this global while the
    // action runs.
    answeredLastSent = c.lastSent;
    objc::Id manager = queueManager(c.queue, 0, c.cls());
    // Starts the case with no messages, so that the announcements compared below come from the
    // action and its completions.
    fakes::clearSentMessages();
    send(manager, c.action);
    // The requests are counted before they are completed, since completing moves each one away.
    auto requests = fakes::takeRequests(fetcher);
    EXPECT_EQ(requests.size(), c.requests);
    // Runs the completions now, with no artwork. In the case that answers Z, A has been requested
    // but the completion finds another track named as last sent, so nothing is announced.
    for (fakes::FetchRequest& request : requests) fakes::complete(std::move(request), nullptr);
    Strings calls;
    // Leaves out the host's queue reads and the lastSentTrack calls; the test below checks the
    // order of those.
    for (const std::string& call : fakes::queueOf(manager).calls)
      if (call.starts_with("setLastSentTrack:") || call == "fetchPelquin") calls.push_back(call);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(announcements(), c.announced);
  }
  // The global owns a reference; dropping it frees the track and leaves no answer behind for the
  // next test.
  answeredLastSent = nullptr;
}

// lastSentTrack is asked only once the host has said which track is next, and not at all
// when none is: a host whose queue reads have side effects sees them in its own order.
TEST_F(TrackerDispatch, LastSentTrackIsAskedAfterTheQueueAndOnlyWhenATrackIsNext) {
  objc::Id next = fakes::makeTrack("A");
  struct Case {
    const char* what;
    // Index into the queue {X, A}: at 0 the next track is A, at 1 the queue is at its end.
    std::int64_t current;
    // With true at index 1 the host promises a track at index 2 of a two-track queue. The tracks
    // and the index are still read, but no track is found, so lastSentTrack is not asked.
    std::optional<bool> hasNext;  // what the host claims; else the truth
    objc::Id lastSent;
    const char* action;
    Strings calls;  // hasNext, tracks, currentTrackIndex and lastSentTrack, in order
  } cases[] = {
      {"A next and already sent",
       0,
       std::nullopt,
       next,
       "fetchPelquin",
       {"hasNext", "tracks", "currentTrackIndex", "lastSentTrack"}},
      {"A next, another sent: the completion asks again",
       0,
       std::nullopt,
       fakes::makeTrack("Z"),
       "fetchPelquin",
       {"hasNext", "tracks", "currentTrackIndex", "lastSentTrack", "lastSentTrack"}},
      {"nothing next", 1, std::nullopt, next, "fetchPelquin", {"hasNext"}},
      {"hasNext says yes past the end",
       1,
       true,
       next,
       "fetchPelquin",
       {"hasNext", "tracks", "currentTrackIndex"}},
      {"a manual update with nothing next", 1, std::nullopt, next, "manuallyUpdate", {"hasNext"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answeredLastSent = c.lastSent;
    objc::Id manager = queueManager({fakes::makeTrack("X"), next}, c.current, lastSentAnswering());
    // Set after the manager is made and before the action; an empty value leaves the fake to
    // answer from its queue.
    fakes::queueOf(manager).hasNext = c.hasNext;
    send(manager, c.action);
    // Completing the requests is what brings the second lastSentTrack in the case that answers Z.
    // When A was already sent there is no request, and the log ends after one.
    for (fakes::FetchRequest& request : fakes::takeRequests(fetcher))
      fakes::complete(std::move(request), nullptr);
    Strings calls;
    // Keeps only the four reads whose order matters here, so other logged calls cannot upset the
    // comparison.
    for (const std::string& call : fakes::queueOf(manager).calls)
      if (call == "hasNext" || call == "tracks" || call == "currentTrackIndex" || call == "lastSentTrack")
        calls.push_back(call);
    EXPECT_EQ(calls, c.calls);
  }
  answeredLastSent = nullptr;
}

}  // namespace
