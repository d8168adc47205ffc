#include "desktop/bridge/announce/app_switch.h"

#include <string>

#include "platform/foundation/foundation.h"
#include "sim/common/safe_file.h"
#include "sim/ctl/names.h"

namespace bridge {

namespace {

std::string settingsPath() {
  return NSHomeDirectoryForUser(NSUserName().get())->str() + "/Library/Preferences/" +
         std::string(ctl::kServiceIdentifier) + ".plist";
}

// As the library: numbers and strings by their boolean value, other kinds as no entry.
bool enables(id value) {
  if (const NSNumber* number = asNumber(value)) return number->boolValue();
  if (const NSString* string = asString(value)) return string->boolValue();
  return true;
}

}  // namespace

bool isAppEnabled(std::string_view app) {
  // A regular file of bounded size only: a FIFO or a device at the path must not hold
  // the bridge's loop.
  auto [bytes, why] = sim::readRegularFile(settingsPath(), foundation::kMaxPropertyListBytes);
  if (why != 0) return true;
  objc::Id root = foundation::readPropertyList(bytes);
  const NSDictionary* settings = asDictionary(root);
  if (!settings) return true;
  return enables(settings->objectForKey(NSString::make(app).get()));
}

}  // namespace bridge
