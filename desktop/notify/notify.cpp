#include "desktop/notify/notify.h"

#include <cstring>

#include <systemd/sd-event.h>

#include "common/bus_flush.h"
#include "common/session_bus.h"
#include "desktop/notify/server_error.h"
#include "desktop/shared/command_line.h"
#include "desktop/shared/command_post.h"
#include "desktop/shared/names.h"
#include "platform/corefoundation/run_loop.h"

namespace ctl {

namespace {

constexpr std::chrono::milliseconds kCloseFlush{200};

}  // namespace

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
      .replaced = [this](bool hadOwner) { return forgetServer(hadOwner); },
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
  if (!server_.ready() || app.call) {
    app.waiting = std::move(content);
    return;
  }
  send(app, std::move(content));
}

void DesktopNotifier::send(AppNotification& app, NotificationContent content) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &raw, kNotificationsName, kNotificationsPath,
                                         kNotificationsInterface, "Notify");
  sim::BusMessagePtr call(raw);
  NotifyCall how{app.id, server_.readsMarkup(), server_.offersActions(), options_.timeoutMs};
  if (r >= 0) r = appendNotify(raw, content, how);
  sd_bus_slot* slot = nullptr;
  app.sentAt = std::chrono::steady_clock::now();
  if (r >= 0)
    r = sd_bus_call_async(bus_, &slot, raw, onReply, &app, std::chrono::microseconds(kCallDeadline).count());
  if (r < 0) return report_(std::string("cannot send a notification: ") + std::strerror(-r));
  app.call.reset(slot);
  app.sending = std::move(content);
}

void DesktopNotifier::sendWaiting() {
  if (!server_.ready()) return;
  for (auto& [name, app] : apps_) {
    if (app.call || !app.waiting) continue;
    NotificationContent content = std::move(*app.waiting);
    app.waiting.reset();
    send(app, std::move(content));
  }
}

// A new server knows none of the old one's notifications, and an old one will answer
// none of the calls that wait on it: what they carry goes to the next, unless something
// newer waits already. (Calls made while nobody had the name go to the new one.)
bool DesktopNotifier::forgetServer(bool hadOwner) {
  given_.clear();
  bool dropped = false;
  for (auto& [name, app] : apps_) {
    app.id = 0;
    if (!app.call || !hadOwner) continue;
    app.call.reset();
    if (!app.waiting) app.waiting = std::move(app.sending);
    app.sending.reset();
    dropped = true;
  }
  return dropped;
}

void DesktopNotifier::actionInvoked(std::uint32_t id, std::string_view action) {
  auto given = given_.find(id);
  if (given == given_.end()) return;
  const std::string& app = given->second;
  if (action == kSkipAction) postCommand(kSkipNextWord, app);
  // A skip announces nothing by itself: the refresh shows what is next now.
  if (action == kSkipAction || action == kDefaultAction) postCommand(kManualUpdateWord, app);
}

void DesktopNotifier::closed(std::uint32_t id) {
  auto given = given_.find(id);
  if (given == given_.end()) return;
  if (auto app = apps_.find(given->second); app != apps_.end() && app->second.id == id) app->second.id = 0;
  given_.erase(given);
}

int DesktopNotifier::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto& app = *static_cast<AppNotification*>(userdata);
  DesktopNotifier& self = *app.owner;
  sim::BusSlotPtr answered = std::move(app.call);  // goes once the reply is handled
  std::optional<NotificationContent> sent = std::move(app.sending);
  app.sending.reset();
  std::uint32_t id = 0;
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    auto waited = std::chrono::steady_clock::now() - app.sentAt;
    if (self.server_.callFailed(reply, waited) && !app.waiting) app.waiting = std::move(sent);
  } else if (sd_bus_message_read(reply, "u", &id) < 0) {
    // Shown or not, its id is not known: the next one replaces the one before it, if any.
    self.report_("the notification server's reply to Notify is not a notification id");
  } else {
    app.id = id;
    self.given_[id] = app.app;
  }
  self.sendWaiting();
  return 0;
}

}  // namespace ctl
