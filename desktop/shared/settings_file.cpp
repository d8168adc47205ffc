#include "desktop/shared/settings_file.h"

#include "common/file_read.h"
#include "desktop/shared/names.h"
#include "platform/foundation/foundation.h"

namespace ctl {

// The user's home, as the library finds it from inside the app sandbox.
std::string settingsFilePath() {
  return NSHomeDirectoryForUser(NSUserName().get())->str() + "/Library/Preferences/" +
         std::string(kServiceIdentifier) + ".plist";
}

bool settingEnables(id value) {
  if (const NSNumber* number = asNumber(value)) return number->boolValue();
  if (const NSString* string = asString(value)) return string->boolValue();
  return true;
}

bool isAppEnabled(std::string_view app) {
  // A regular file of bounded size only: a FIFO or a device at the path must not hold
  // the reader.
  auto [bytes, why] = sim::readRegularFile(settingsFilePath(), foundation::kMaxPropertyListBytes);
  if (why != 0) return true;
  objc::Id root = foundation::readPropertyList(bytes);
  const NSDictionary* settings = asDictionary(root);
  if (!settings) return true;
  return settingEnables(settings->objectForKey(NSString::make(app).get()));
}

}  // namespace ctl
