/*
 * Connects an enabled app to the receiving service and to the two command notifications, with the
 * settings gate deciding first whether anything happens at all.
 */
#include "startup/service_link.h"

#include "platform/corefoundation/notification_center.h"
#include "platform/foundation/bundle.h"
#include "service/messaging_client.h"
#include "service/vocabulary.h"
#include "startup/command_intake.h"
#include "startup/settings_gate.h"

namespace {

objc::Ref<NSString> bundleIdentifier() {
  objc::Ref<NSBundle> bundle = NSBundle::mainBundle();
  return bundle ? bundle->bundleIdentifier() : nullptr;
}

// 0 names none of the platform's suspension behaviours: none is relied on.
constexpr auto kAnySuspensionBehavior = static_cast<CFNotificationSuspensionBehavior>(0);

// The observer is null because the callbacks are plain functions that need no context.
void observe(CFStringRef name, CFNotificationCallback callback) {
  CFNotificationCenterAddObserver(CFNotificationCenterGetDarwinNotifyCenter(), nullptr, callback, name,
                                  nullptr, kAnySuspensionBehavior);
}

}  // namespace

void startServiceLink() {
  // The temporary reference keeps the identifier alive until isAppEnabled returns, so the raw
  // pointer stays valid throughout the call.
  if (!isAppEnabled(bundleIdentifier().get())) return;
  registerApp();
  observe(kGPMSkipNext, GPMSkipNext);
  observe(kGPMManualUpdate, GPMManualUpdate);
}
