// skip [APP] and refresh [APP]: post one app's command notification, as any process on
// the device may.
#include "desktop/ctl/tool.h"
#include "desktop/shared/bundle_identifier.h"
#include "desktop/shared/names.h"
#include "desktop/shared/session_bus.h"
#include "desktop/text/terminal_text.h"
#include "platform/corefoundation/notification_center.h"

namespace ctl {

namespace {

int post(std::string_view verb, std::string_view word, Arguments args) {
  if (args.size() > 1) throw UsageError(std::string(verb) + " takes at most one APP");
  std::string_view app = args.empty() ? kDefaultApp : args[0];
  auto name = commandNotification(word, app);
  if (!name && !sim::isBundleIdentifier(app))
    throw UsageError(std::string(verb) + ": \"" + escapeControls(app) +
                     "\" is not an app id (letters, digits, '-' and '.')");
  if (!name)
    throw UsageError(std::string(verb) + ": no " + std::string(word) + " notification for \"" +
                     std::string(app) + "\" (the library's apps with one: " + appsWithCommand(word) + ")");
  requireSessionBus();
  CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                       NSString::make(*name).get(), nullptr, nullptr, true);
  return 0;
}

}  // namespace

int skip(Arguments args) { return post("skip", kSkipNextWord, args); }
int refresh(Arguments args) { return post("refresh", kManualUpdateWord, args); }

}  // namespace ctl
