#include "desktop/shared/command_post.h"

#include "desktop/shared/names.h"
#include "platform/corefoundation/notification_center.h"
#include "platform/foundation/string.h"

namespace ctl {

bool postCommand(std::string_view word, std::string_view app) {
  auto name = commandNotification(word, app);
  if (!name) return false;
  CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                       NSString::make(*name).get(), nullptr, nullptr, true);
  return true;
}

}  // namespace ctl
