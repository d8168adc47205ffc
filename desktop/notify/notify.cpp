/*
 * Shows next-track messages as desktop notifications, one per app, and turns clicks on them into
 * posted commands. received either sends at once or parks the content in the app's entry; onReply,
 * or the server becoming settled, then sends what is parked. apps_ holds the state per app and
 * given_ leads from a notification id back to its app, so the two must change together. The
 * connection is attached to the main run loop, which delivers the replies.
 */
#include "desktop/notify/notify.h"

#include <cstring>

#include <systemd/sd-event.h>

#include "common/bus_flush.h"
#include "common/session_bus.h"
#include "desktop/shared/command_line.h"
#include "desktop/shared/names.h"
#include "platform/corefoundation/notification_center.h"
#include "platform/corefoundation/run_loop.h"
#include "platform/foundation/foundation.h"

namespace ctl {

namespace {

constexpr std::chrono::milliseconds kCloseFlush{200};

// Posts an app's command as pelquinctl skip and refresh do.
void postCommand(std::string_view word, std::string_view app) {
  if (auto name = commandNotification(word, app))
    CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                         NSString::make(*name).get(), nullptr, nullptr, true);
}

}  // namespace

// Runs while connection_ is being initialised: when it throws, the object never existed and the
// destructor's flush and detach do not run.
sim::BusPtr DesktopNotifier::openConnection() {
  sim::SessionBus session = sim::openSessionBus();
  if (!session.bus) throw ToolError("--notify: " + session.error);
  sim::BusPtr connection = std::move(session.bus);
  auto* loop = static_cast<sd_event*>(corefoundation::MainRunLoop::get().eventLoop());
  if (int r = sd_bus_attach_event(connection.get(), loop, SD_EVENT_PRIORITY_NORMAL); r < 0)
    throw ToolError(std::string("--notify: cannot attach to the run loop: ") + std::strerror(-r));
  return connection;
}

DesktopNotifier::DesktopNotifier(Options options)
    : options_(options),
      connection_(openConnection()),
      bus_(connection_.get()),
      server_(bus_, serverEvents()) {}

// The last notification may still be on its way out when listening ends.
DesktopNotifier::~DesktopNotifier() {
  sim::flushBriefly(bus_, kCloseFlush);
  sd_bus_detach_event(bus_);
}

NotificationServer::Events DesktopNotifier::serverEvents() {
  return {
      .settled = [this] { sendWaiting(); },
      .replaced = [this] { forgetIds(); },
      .actionInvoked = [this](std::uint32_t id, std::string_view action) { actionInvoked(id, action); },
      .closed = [this](std::uint32_t id) { closed(id); },
      .failed = [this](const std::string& why) { report_(why); },
  };
}

void DesktopNotifier::received(const Received& message) {
  if (message.registration) return;
  AppNotification& app = apps_[message.app];
  app.owner = this;
  app.app = message.app;
  NotificationContent content = contentOf(message);
  server_.askIfUnknown();
  // One call per app is under way at a time, since the id to replace is known only from its reply.
  // There is one waiting place and the newest content wins: if B and C arrive while A is in
  // flight, C overwrites B and is sent after A's reply.
  if (!server_.settled() || app.inFlight) {
    app.waiting = std::move(content);
    return;
  }
  send(app, content);
}

void DesktopNotifier::send(AppNotification& app, const NotificationContent& content) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &raw, kNotificationsName, kNotificationsPath,
                                         kNotificationsInterface, "Notify");
  sim::BusMessagePtr call(raw);
  NotifyCall how{app.id, server_.readsMarkup(), server_.offersActions(), options_.timeoutMs};
  if (r >= 0) r = appendNotify(raw, content, how);
  // The entry's address travels as userdata, so an entry must stay in place until its reply has
  // come.
  if (r >= 0) r = sd_bus_call_async(bus_, nullptr, raw, onReply, &app, 0);
  if (r < 0) return report_(std::string("cannot send a notification: ") + std::strerror(-r));
  app.inFlight = true;
  app.sentTo = server_.generation();
}

void DesktopNotifier::sendWaiting() {
  if (!server_.settled()) return;
  for (auto& [name, app] : apps_) {
    if (app.inFlight || !app.waiting) continue;
    NotificationContent content = std::move(*app.waiting);
    // A moved-from optional still holds a value; without the reset the emptied content would be
    // sent again.
    app.waiting.reset();
    send(app, content);
  }
}

// A new server knows none of the old one's notifications.
void DesktopNotifier::forgetIds() {
  given_.clear();
  for (auto& [name, app] : apps_) app.id = 0;
}

void DesktopNotifier::actionInvoked(std::uint32_t id, std::string_view action) {
  auto given = given_.find(id);
  // An id not in given_ is not one of this object's notifications, so it is ignored.
  if (given == given_.end()) return;
  const std::string& app = given->second;
  if (action == kSkipAction) postCommand(kSkipNextWord, app);
  // A skip announces nothing by itself: the refresh shows what is next now.
  if (action == kSkipAction || action == kDefaultAction) postCommand(kManualUpdateWord, app);
}

void DesktopNotifier::closed(std::uint32_t id) {
  auto given = given_.find(id);
  if (given == given_.end()) return;
  // Clears the app's id only if it is still this one, so a late close does not make the app forget
  // a newer notification. The erase comes last because the lookup reads given->second.
  if (auto app = apps_.find(given->second); app != apps_.end() && app->second.id == id) app->second.id = 0;
  given_.erase(given);
}

int DesktopNotifier::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto& app = *static_cast<AppNotification*>(userdata);
  DesktopNotifier& self = *app.owner;
  // Cleared before the reply is judged, so that sendWaiting below can send this app's parked
  // content after an error as well. An id is kept only when the generation has not changed since
  // sending; one from an earlier server would mean nothing to the present one.
  app.inFlight = false;
  std::uint32_t id = 0;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    self.report_(describeServerError(*error));
  } else if (sd_bus_message_read(reply, "u", &id) < 0) {
    // Shown or not, its id is not known: the next one replaces the one before it, if any.
    self.report_("the notification server's reply to Notify is not a notification id");
  } else if (app.sentTo == self.server_.generation()) {
    app.id = id;
    self.given_[id] = app.app;
  }
  self.sendWaiting();
  return 0;
}

}  // namespace ctl
