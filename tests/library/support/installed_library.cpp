/*
 * Puts the process into its installed state once, then gives each test a fresh fetcher and an
 * empty message list. SetUp has to run before queueManager(), which passes that fetcher to the new
 * app delegate. The static readers work on what the fake messaging center has kept since the last
 * clear.
 */
#include "tests/library/support/installed_library.h"

#include "adapter/queue_hooks.h"
#include "service/vocabulary.h"

namespace fakes {

void installLibraryOnce() {
  static const bool installed = [] {
    registerMessagingCenter();
    registerOperationSequence();
    // The class has to exist before installQueueHooks hooks it.
    queueManagerClass();
    installQueueHooks();
    return true;
  }();
  (void)installed;
}

void InstalledLibrary::SetUp() {
  installLibraryOnce();
  clearSentMessages();
  fetcher = makeImageFetcher();
}

// The application outlives the test, so the delegate is taken off it here.
void InstalledLibrary::TearDown() { setAppDelegate(nullptr); }

objc::Id InstalledLibrary::queueManager(std::vector<objc::Id> tracks, std::int64_t current, Class cls) {
  objc::Id manager = makeQueueManager(std::move(tracks), current, cls);
  delegate = makeAppDelegate(manager, fetcher);
  setAppDelegate(delegate);
  return manager;
}

std::vector<std::string> InstalledLibrary::announcements() {
  std::vector<std::string> titles;
  for (const SentMessage& m : sentMessages()) {
    if (m.name != kNextTrackMessage->str()) continue;
    const NSDictionary* metadata = asDictionary(m.payload->objectForKey(kMetadata));
    const NSString* title = metadata ? asString(metadata->objectForKey(kTitle)) : nullptr;
    // Metadata with a string title gives the title, metadata without one "(untitled)", and no
    // metadata dictionary "none".
    titles.push_back(metadata ? (title ? title->str() : "(untitled)") : "none");
  }
  return titles;
}

std::vector<objc::Ref<NSDictionary>> InstalledLibrary::metadataSent() {
  std::vector<objc::Ref<NSDictionary>> all;
  for (const SentMessage& m : sentMessages())
    if (const NSDictionary* metadata = asDictionary(m.payload->objectForKey(kMetadata)))
      all.emplace_back(const_cast<NSDictionary*>(metadata));
  return all;
}

}  // namespace fakes
