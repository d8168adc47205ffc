#include "startup/settings_gate.h"

#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"
#include "service/vocabulary.h"

namespace {

// The user's home, not NSHomeDirectory(): inside the app sandbox that names the app's
// own container, where the settings file never is.
objc::Ref<NSString> settingsPath() {
  objc::Ref<NSString> home = NSHomeDirectoryForUser(NSUserName().get());
  return NSStringWithFormat("%@/Library/Preferences/%@.plist", home.get(), kServiceIdentifier);
}

// Other kinds (data, array, dictionary) count as no entry: asking them for boolValue
// raises.
bool enables(id value) {
  if (const NSNumber* number = asNumber(value)) return number->boolValue();
  if (const NSString* string = asString(value)) return string->boolValue();
  return true;
}

}  // namespace

bool isAppEnabled(const NSString* bundleIdentifier) {
  objc::Ref<NSDictionary> settings = NSDictionaryWithContentsOfFile(settingsPath().get());
  if (!settings) return true;
  return enables(settings->objectForKey(bundleIdentifier));
}
