// The two commands of every app the bridge speaks for, from Darwin notifications named
// service identifier + "/" + word + "/" + app. The platform never removes an observer,
// so each name is observed once for the process and routed to whichever session holds
// the app now; a command for an app with no session attached is dropped. Loop thread.
#pragma once

#include <string>
#include <string_view>

namespace bridge {

class CommandTarget {
public:
  virtual void onSkipNext() = 0;
  virtual void onManualUpdate() = 0;

protected:
  ~CommandTarget() = default;
};

// Routes the app's commands to `target` until detach(app, target); a later attach for
// the same app takes them over.
void attachCommands(const std::string& app, CommandTarget& target);
// Stops routing the app's commands to `target`; nothing when another holds them now.
void detachCommands(const std::string& app, const CommandTarget& target);

}  // namespace bridge
