// NSBundle: the running program's main bundle.
//
// As in an .app bundle, the main bundle is the directory that holds the running
// executable; its identifier is CFBundleIdentifier from the Info.plist there.
#pragma once

#include "platform/foundation/string.h"

class PLATFORM_EXPORT NSBundle final : public objc_object {
public:
  static objc::Ref<NSBundle> mainBundle();
  static Class classObject() noexcept;

  // CFBundleIdentifier, or null when there is no Info.plist or no such string in it.
  objc::Ref<NSString> bundleIdentifier() const;
  objc::Ref<NSString> bundlePath() const;

private:
  NSBundle(objc::Ref<NSString> path, objc::Ref<NSString> identifier);
  objc::Ref<NSString> path_, identifier_;
};
