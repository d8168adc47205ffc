// What a misbehaving host can hand the library: bad indices, foreign values, missing
// objects, completions called twice, never, late or with nothing, a huge queue. In every
// case the library must not raise into the host, must send what its sound behaviour
// says, and must let go of every host object afterwards (the asan preset also runs
// LeakSanitizer over the whole program).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "platform/foundation/number.h"
#include "platform/uikit/application.h"
#include "service/vocabulary.h"
#include "startup/command_intake.h"
#include "tests/library/support/installed_library.h"

namespace {

using Strings = std::vector<std::string>;
using Indices = std::vector<std::int64_t>;
using Tracks = std::vector<objc::Id>;

// The index for which current + 1 does not fit in a signed 64-bit integer.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// What the host has besides its queue manager.
enum class Host { whole, noImageFetcher, noDelegate, noApplication };
// What the image fetcher does with the completion it is given.
enum class Completion { onceWithImage, twice, never, afterTheHostDroppedTheQueue, withNoImage };

// One row of the table. The tracks come from a function, so they are built when the row runs and
// the table itself holds none of them; a track stored here would outlive its row and fail the
// lifetime check. An empty sent means that no next-track message goes out at all, which differs
// from one "none" message.
struct Case {
  const char* what;
  std::function<Tracks()> tracks;
  std::int64_t current;
  std::optional<bool> hasNext;  // what the host claims; else the truth
  Host host;
  Completion completion;
  Strings sent;     // each next-track message: "none", or the title and the metadata's keys
  Indices removed;  // by one skip command afterwards
};

Tracks titled(std::initializer_list<const char*> titles) {
  Tracks tracks;
  for (const char* title : titles) tracks.push_back(fakes::makeTrack(title));
  return tracks;
}

// X, then a next track whose title, album artist and artwork URL are as given.
Tracks nextTrackWith(objc::Id title, objc::Id artist, objc::Id artURL) {
  // X is at index 0 and the track under test at index 1, so rows with current 0 expect a skip to
  // remove index 1. The last argument stays "N" whatever the title is.
  return {fakes::makeTrack("X"),
          fakes::makeTrack(std::move(title), std::move(artist), std::move(artURL), "N")};
}

objc::Id text(const char* s) { return NSString::make(s); }
objc::Id number() { return NSNumber::make(std::int64_t{42}); }
const char* const kArt = "https://art.example/cover.png";

// Each title carries its own index, so expectations can be read off the position: with current
// 54,321 the next track is T54322, and a skip removes index 54,322.
Tracks hugeQueue() {
  Tracks tracks;
  tracks.reserve(100'000);
  for (int i = 0; i < 100'000; ++i) tracks.push_back(fakes::makeTrack("T" + std::to_string(i)));
  return tracks;
}

const Case kCases[] = {
    {"hasNext true with a short tracks",
     [] {
       return titled({"A", "B"});
     },
     1,
     true,
     Host::whole,
     Completion::onceWithImage,
     {"none"},
     {}},
    {"hasNext true on an empty queue",
     [] { return Tracks{}; },
     0,
     true,
     Host::whole,
     Completion::onceWithImage,
     {"none"},
     {}},
    {"currentTrackIndex -2",
     [] {
       return titled({"A", "B"});
     },
     -2,
     true,
     Host::whole,
     Completion::onceWithImage,
     {"none"},
     {}},
    {"currentTrackIndex INT64_MAX",
     [] {
       return titled({"A", "B"});
     },
     kMax,
     true,
     Host::whole,
     Completion::onceWithImage,
     {"none"},
     {}},
    {"currentTrackIndex INT64_MIN",
     [] {
       return titled({"A", "B"});
     },
     kMin,
     true,
     Host::whole,
     Completion::onceWithImage,
     {"none"},
     {}},
    {"absent title",
     [] { return nextTrackWith(nullptr, text("Artist"), text(kArt)); },
     0,
     {},
     Host::whole,
     Completion::onceWithImage,
     {"(untitled): artwork subtitle"},
     {1}},
    {"a title that is no string",
     [] { return nextTrackWith(number(), text("Artist"), text(kArt)); },
     0,
     {},
     Host::whole,
     Completion::onceWithImage,
     {"(untitled): artwork subtitle"},
     {1}},
    {"absent albumArtistString",
     [] { return nextTrackWith(text("N"), nullptr, text(kArt)); },
     0,
     {},
     Host::whole,
     Completion::onceWithImage,
     {"N: artwork title"},
     {1}},
    {"an albumArtistString that is no string",
     [] { return nextTrackWith(text("N"), number(), text(kArt)); },
     0,
     {},
     Host::whole,
     Completion::onceWithImage,
     {"N: artwork title"},
     {1}},
    {"absent albumArtURLString",
     [] { return nextTrackWith(text("N"), text("Artist"), nullptr); },
     0,
     {},
     Host::whole,
     Completion::withNoImage,
     {"N: subtitle title"},
     {1}},
    {"an albumArtURLString that is no string",
     [] { return nextTrackWith(text("N"), text("Artist"), number()); },
     0,
     {},
     Host::whole,
     Completion::withNoImage,
     {"N: subtitle title"},
     {1}},
    {"a malformed artwork URL",
     [] { return nextTrackWith(text("N"), text("Artist"), text("http://[::1")); },
     0,
     {},
     Host::whole,
     Completion::withNoImage,
     {"N: subtitle title"},
     {1}},
    {"no image fetcher",
     [] {
       return titled({"A", "B"});
     },
     0,
     {},
     Host::noImageFetcher,
     Completion::onceWithImage,
     {"B: subtitle title"},
     {1}},
    {"no app delegate",
     [] {
       return titled({"A", "B"});
     },
     0,
     {},
     Host::noDelegate,
     Completion::onceWithImage,
     {"B: subtitle title"},
     {}},
    {"no application",
     [] {
       return titled({"A", "B"});
     },
     0,
     {},
     Host::noApplication,
     Completion::onceWithImage,
     {"B: subtitle title"},
     {}},
    {"a completion called twice",
     [] {
       return titled({"A", "B"});
     },
     0,
     {},
     Host::whole,
     Completion::twice,
     {"B: artwork subtitle title", "B: artwork subtitle title"},
     {1}},
    {"a completion never called",
     [] {
       return titled({"A", "B"});
     },
     0,
     {},
     Host::whole,
     Completion::never,
     {},
     {1}},
    {"a completion called after the host dropped the queue manager",
     [] {
       return titled({"A", "B"});
     },
     0,
     {},
     Host::whole,
     Completion::afterTheHostDroppedTheQueue,
     {"B: artwork subtitle title"},
     {}},
    {"a completion called with no image",
     [] {
       return titled({"A", "B"});
     },
     0,
     {},
     Host::whole,
     Completion::withNoImage,
     {"B: subtitle title"},
     {1}},
    {"a queue of 100,000 tracks",
     hugeQueue,
     54'321,
     {},
     Host::whole,
     Completion::onceWithImage,
     {"T54322: artwork subtitle title"},
     {54'322}},
    {"a queue of 100,000 tracks on its last one",
     hugeQueue,
     99'999,
     {},
     Host::whole,
     Completion::onceWithImage,
     {"none"},
     {}},
};

// +[UIApplication sharedApplication] yields nothing while one lives, as before the app
// object exists.
class NoSharedApplication {
public:
  // Class methods live on the metaclass, which object_getClass returns when given a class.
  // Replacing the method there changes +sharedApplication and no instance method.
  NoSharedApplication() : cls_(object_getClass(objc_getClass(uikit::kApplicationClassName))) {
    previous_ = class_replaceMethod(cls_, sel(), reinterpret_cast<IMP>(nothing), "@@:");
  }
  ~NoSharedApplication() { class_replaceMethod(cls_, sel(), previous_, "@@:"); }
  // A copy would put the old method back when it is destroyed, while the other object still counts
  // on the replacement.
  NoSharedApplication(const NoSharedApplication&) = delete;
  NoSharedApplication& operator=(const NoSharedApplication&) = delete;

private:
  static SEL sel() { return sel_registerName("sharedApplication"); }
  static objc::Id nothing(id, SEL) { return nullptr; }
  Class cls_;
  IMP previous_;
};

class BadHostData : public fakes::InstalledLibrary {
protected:
  // Each next-track message: "none", or its title ("(untitled)" without one), a colon and
  // the metadata's keys.
  static Strings sent() {
    Strings all;
    for (const fakes::SentMessage& m : fakes::sentMessages()) {
      // Other messages, such as a registration, are left out so that the result can be compared
      // with a row's sent list directly.
      if (m.name != kNextTrackMessage->str()) continue;
      const NSDictionary* metadata = asDictionary(m.payload->objectForKey(kMetadata));
      if (!metadata) {
        all.push_back("none");
        continue;
      }
      const NSString* title = asString(metadata->objectForKey(kTitle));
      std::string line = (title ? title->str() : "(untitled)") + ":";
      // A track B with all three values gives "B: artwork subtitle title".
      for (const std::string& key : fakes::keysOf(metadata)) line += " " + key;
      all.push_back(line);
    }
    return all;
  }

  // Clears the caller's handle, the application's delegate and the fixture's delegate. All three
  // have to go before the manager can expire, which is why the handle is taken by reference.
  void drop(objc::Id& manager) {
    manager = nullptr;
    fakes::setAppDelegate(nullptr);
    delegate = nullptr;
  }

  // Does to the pending requests what the case's fetcher does.
  void answer(Completion completion, objc::Id& manager) {
    auto requests = fakes::takeRequests(fetcher);
    for (fakes::FetchRequest& request : requests) {
      switch (completion) {
        case Completion::onceWithImage: fakes::complete(std::move(request), fakes::makeImage(0x40)); break;
        case Completion::withNoImage: fakes::complete(std::move(request), nullptr); break;
        // Releases the completion without calling it, as a fetcher that gives up would; what it
        // captured must be freed all the same.
        case Completion::never: request.completion = nullptr; break;
        case Completion::twice:
          // The first call invokes the block directly and leaves the request intact, so that it
          // can still be moved into the second.
          objc::invokeBlock(request.completion.get(), static_cast<id>(fakes::makeImage(0x40).get()));
          fakes::complete(std::move(request), fakes::makeImage(0x40));
          break;
        case Completion::afterTheHostDroppedTheQueue:
          // The drop comes first, so that the completion runs when the host no longer holds the
          // manager.
          drop(manager);
          fakes::complete(std::move(request), fakes::makeImage(0x40));
          break;
      }
    }
  }
};

// Each row passes through the same steps: build the queue, damage the host as the row says,
// update, answer the fetcher, compare the messages, skip, compare the removals, drop everything.
// The inner block ends the life of the local handles, so the watches outside it can tell whether
// anything else still holds the manager or a track.
TEST_F(BadHostData, NothingRaisesTheSoundMessagesGoOutAndNothingIsKept) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    fakes::LifeWatch managerLife;
    std::vector<fakes::LifeWatch> trackLives;
    {
      Tracks tracks = c.tracks();
      // The watches are taken before the tracks are moved into the manager, after which this
      // vector can no longer be relied on.
      for (const objc::Id& t : tracks) trackLives.push_back(fakes::lifeOf(t));
      objc::Id manager = queueManager(std::move(tracks), c.current);
      managerLife = fakes::lifeOf(manager);
      fakes::queueOf(manager).hasNext = c.hasNext;
      if (c.host == Host::noImageFetcher) fakes::delegateOf(delegate).serviceManager = nullptr;
      if (c.host == Host::noDelegate) fakes::setAppDelegate(nullptr);
      // Optional, so that the replacement is installed only for the row that needs it, yet lasts
      // through both the update and the skip.
      std::optional<NoSharedApplication> noApplication;
      if (c.host == Host::noApplication) noApplication.emplace();
      fakes::clearSentMessages();

      EXPECT_NO_THROW(send(manager, "updateCurrentTrackAndIndex"));
      EXPECT_NO_THROW(answer(c.completion, manager));
      EXPECT_EQ(sent(), c.sent);

      // Cleared again so that the check after the skip sees only what the skip sent, which must be
      // nothing.
      fakes::clearSentMessages();
      EXPECT_NO_THROW(GPMSkipNext(nullptr, nullptr, kGPMSkipNext, nullptr, nullptr));
      // The row that drops the queue early has already cleared this handle, so there is no queue
      // left to look at.
      if (manager) {
        EXPECT_EQ(fakes::queueOf(manager).removed, c.removed);
      }
      EXPECT_TRUE(sent().empty());
      noApplication.reset();
      drop(manager);
    }
    EXPECT_TRUE(managerLife.expired()) << "the queue manager outlived the host's last reference";
    // Counting the survivors gives a single failure for a row, even with 100,000 tracks.
    std::size_t kept = 0;
    for (const fakes::LifeWatch& life : trackLives) kept += !life.expired();
    EXPECT_EQ(kept, 0u) << "tracks outlived the host's last reference";
  }
}

// A tracks that is not a list holds no next track, whatever hasNext says.
TEST_F(BadHostData, ATracksThatIsNoListIsNoNextTrack) {
  struct Row {
    const char* what;
    std::function<objc::Id()> tracks;
  } rows[] = {
      {"absent", [] { return objc::Id(); }},
      {"a string", [] { return text("A, B"); }},
      {"a dictionary",
       [] {
         // The key "1" is the next index written as a string and its value is a real track, so the
         // dictionary looks as much like a list as it can.
         NSDictionary::Entries entries;
         entries.emplace("1", NSDictionary::Entry{NSString::make("1"), fakes::makeTrack("B")});
         return objc::Id(NSDictionary::make(std::move(entries)));
       }},
      {"a number", number},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    objc::Id manager = queueManager(titled({"A", "B"}), 0);
    fakes::queueOf(manager).hasNext = true;
    // The manager still has A and B, and hasNext is true; only its answer for tracks is replaced.
    // A next track found here could only come from trusting hasNext.
    fakes::queueOf(manager).tracksAnswer = row.tracks();
    fakes::clearSentMessages();
    EXPECT_NO_THROW(send(manager, "updateCurrentTrackAndIndex"));
    EXPECT_TRUE(fakes::takeRequests(fetcher).empty());
    EXPECT_EQ(sent(), Strings{"none"});
    EXPECT_NO_THROW(GPMSkipNext(nullptr, nullptr, kGPMSkipNext, nullptr, nullptr));
    // The skip has to reject the same answer on its own, as it reads the queue separately from the
    // update.
    EXPECT_TRUE(fakes::queueOf(manager).removed.empty());
    drop(manager);
  }
}

// A list of the host's own class, not Foundation's array: it answers count and
// objectAtIndex: and nothing more.
struct HostListState {
  Tracks items;
};

objc::Id makeHostList(Tracks items) {
  static Class cls = [] {
    Class c = objc::defineClass<HostListState>("BadHostDataList");
    objc::addMethod(
        c, sel_registerName("count"), +[](id self, SEL) {
          return static_cast<std::int64_t>(objc::stateOf<HostListState>(self)->items.size());
        });
    objc::addMethod(
        c, sel_registerName("objectAtIndex:"), +[](id self, SEL, std::int64_t index) {
          return objc::stateOf<HostListState>(self)->items.at(static_cast<std::size_t>(index));
        });
    return c;
  }();
  objc::Id list = class_createInstance(cls);
  objc::stateOf<HostListState>(list)->items = std::move(items);
  return list;
}

// Such a list is read as the host's array would be: its next track is announced, and
// skipped.
TEST_F(BadHostData, ATracksOfAnotherListClassIsReadThroughCountAndObjectAtIndex) {
  Tracks queue = titled({"X", "N"});
  objc::Id manager = queueManager(queue, 0);
  fakes::queueOf(manager).tracksAnswer = makeHostList(queue);
  fakes::fetcherOf(fetcher).answerAtOnce = true;
  EXPECT_NO_THROW(send(manager, "updateCurrentTrackAndIndex"));
  EXPECT_EQ(sent(), Strings{"N: subtitle title"});
  EXPECT_NO_THROW(GPMSkipNext(nullptr, nullptr, kGPMSkipNext, nullptr, nullptr));
  EXPECT_EQ(fakes::queueOf(manager).removed, Indices{1});
  drop(manager);
}

}  // namespace
