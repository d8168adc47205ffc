/*
 * Two tables carry a Darwin notification to a session: one from an app to its current target, one
 * of the names already given to the platform. Attaching stores the target first and then observes
 * the app's two names; an arriving name is split back into word and app, and the app is looked up
 * at that moment. Detaching touches the target table alone, so a later attach for the same app
 * adds no second observer.
 */
#include "desktop/bridge/announce/command_router.h"

#include <map>
#include <set>

#include "desktop/shared/names.h"
#include "platform/corefoundation/notification_center.h"

namespace bridge {

namespace {

struct Routes {
  // Borrowed pointers: a target must detach before it is destroyed, or the next command would call
  // a dead object.
  std::map<std::string, CommandTarget*, std::less<>> byApp;
  std::set<std::string, std::less<>> observed;  // names with the platform's observer
};

Routes& routes() {
  static Routes* shared = new Routes;  // observers outlive every session: so does this
  return *shared;
}

// The name's last two components: word and app.
void onCommand(CFNotificationCenterRef, void*, CFStringRef name, const void*, CFDictionaryRef) {
  if (!name) return;
  const std::string text = name->str();
  const std::string prefix = std::string(ctl::kServiceIdentifier) + "/";
  for (std::string_view word : {ctl::kSkipNextWord, ctl::kManualUpdateWord}) {
    const std::string head = prefix + std::string(word) + "/";
    // A text shorter than the head compares unequal too, so the substr below never starts past the
    // end.
    if (text.compare(0, head.size(), head) != 0) continue;
    auto found = routes().byApp.find(std::string_view(text).substr(head.size()));
    if (found == routes().byApp.end()) return;
    if (word == ctl::kSkipNextWord)
      found->second->onSkipNext();
    else
      found->second->onManualUpdate();
    return;
  }
}

// The names pelquinctl posts (one for each word, for any app id the rule accepts).
void observe(std::string_view word, const std::string& app) {
  std::optional<std::string> name = ctl::commandNotification(word, app);
  if (!name || !routes().observed.insert(*name).second) return;
  CFNotificationCenterAddObserver(CFNotificationCenterGetDarwinNotifyCenter(), nullptr, onCommand,
                                  NSString::make(*name).get(), nullptr,
                                  CFNotificationSuspensionBehaviorDeliverImmediately);
}

}  // namespace

void attachCommands(const std::string& app, CommandTarget& target) {
  routes().byApp[app] = &target;
  observe(ctl::kSkipNextWord, app);
  observe(ctl::kManualUpdateWord, app);
}

void detachCommands(const std::string& app, const CommandTarget& target) {
  auto found = routes().byApp.find(app);
  if (found != routes().byApp.end() && found->second == &target) routes().byApp.erase(found);
}

}  // namespace bridge
