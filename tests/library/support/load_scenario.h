// Substrate's loader opening the installed module in a fake host (this program, in an app
// bundle of the host's identifier) whose settings enable or disable the app: what was
// sent while its initialisers ran, and whether a host queue change is announced
// afterwards. A module opens once per process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/foundation/number.h"
#include "platform/runtime/message.h"
#include "platform/substrate/loader.h"
#include "tests/library/support/host_fakes.h"
#include "tests/library/support/messaging_center_fake.h"
#include "tests/library/support/settings_files.h"
#include "tests/library/support/staging_root.h"

namespace fakes {

struct LoadOutcome {
  std::vector<std::string> opened;
  std::vector<std::string> sentWhileLoading;
  // Whether MusicQueueManager answered fetchPelquin when registration went out; -1: none
  // went out.
  int hookedAtRegistration = -1;
  bool hookedAfterLoading = false;
  std::vector<std::string> sentOnQueueChange;
};

inline LoadOutcome openModule(bool appEnabled) {
  SEL fetchPelquin = sel_registerName("fetchPelquin");
  LoadOutcome outcome;
  fakes::TemporaryHome home;
  if (!appEnabled)
    fakes::writeSettings(NSDictionary::withObject(NSNumber::make(false),
                                                  NSString::make("com.google.PlayMusic")),
                         fakes::PlistFormat::xml);
  fakes::registerMessagingCenter();
  fakes::registerOperationSequence();
  Class queueClass = fakes::queueManagerClass();
  objc::Id fetcher = fakes::makeImageFetcher();
  fakes::fetcherOf(fetcher).answerAtOnce = true;
  objc::Id manager = fakes::makeQueueManager({fakes::makeTrack("A"), fakes::makeTrack("B")}, 0);
  fakes::setAppDelegate(fakes::makeAppDelegate(manager, fetcher));

  fakes::onSend([&](const fakes::SentMessage& m) {
    if (m.name == PELQUIN_SERVICE_ID "/registerApp")
      outcome.hookedAtRegistration = class_respondsToSelector(queueClass, fetchPelquin);
  });
  outcome.opened = substrate::loadDynamicLibraries(std::getenv("PELQUIN_STAGING_ROOT"));
  fakes::onSend(nullptr);
  for (const auto& m : fakes::sentMessages()) outcome.sentWhileLoading.push_back(m.name);
  outcome.hookedAfterLoading = class_respondsToSelector(queueClass, fetchPelquin);

  fakes::clearSentMessages();
  objc::send(manager, sel_registerName("updatePlayState"));
  for (const auto& m : fakes::sentMessages()) outcome.sentOnQueueChange.push_back(m.name);
  fakes::setAppDelegate(nullptr);
  return outcome;
}

}  // namespace fakes
