// The state of a process in which the library has been installed into a host: the fake
// messaging center and GPMOperationSequence registered, MusicQueueManager hooked and
// extended once, and an app delegate whose image fetcher the test drives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/message.h"
#include "tests/library/support/host_fakes.h"
#include "tests/library/support/messaging_center_fake.h"

namespace fakes {

// Registers the fakes and runs installQueueHooks, once per process.
void installLibraryOnce();

class InstalledLibrary : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A queue manager of `cls` (MusicQueueManager by default) that the app delegate hands
  // out, with the fixture's image fetcher.
  objc::Id queueManager(std::vector<objc::Id> tracks, std::int64_t current, Class cls = nullptr);

  static void send(id receiver, const char* selector) { objc::send(receiver, sel_registerName(selector)); }
  static objc::Id lastSentTrack(id manager) {
    return objc::send<objc::Id>(manager, sel_registerName("lastSentTrack"));
  }

  // The next-track messages sent so far: each the announced title, or "none" for one
  // that reports no next track.
  static std::vector<std::string> announcements();
  // The metadata dictionary of each next-track message that has one.
  static std::vector<objc::Ref<NSDictionary>> metadataSent();

  objc::Id fetcher;
  objc::Id delegate;  // the app delegate of the last queueManager()
};

}  // namespace fakes
