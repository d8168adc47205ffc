/*
 * Shows next-track announcements as desktop notifications through asynchronous D-Bus calls on the
 * main run loop. The constructor connects and asks for the server's capabilities. An announcement
 * is sent at once, or waits in its app's single slot while the capabilities are not known or a
 * call for that app is in flight. The reply callbacks send what waits, and the reply to Notify
 * brings the id that the app's next call passes back to replace its notification.
 */
#include "sim/ctl/notify.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include <systemd/sd-event.h>

#include "platform/corefoundation/run_loop.h"
#include "platform/foundation/foundation.h"
#include "platform/uikit/image.h"
#include "sim/common/bus_flush.h"
#include "sim/common/bus_ptr.h"
#include "sim/ctl/tool.h"

namespace ctl {

namespace {

constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kServerInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "pelquinctl";
constexpr const char* kSummary = "Up next";
constexpr const char* kNothingNext = "Nothing is next";
constexpr int kServerDefaultTimeout = -1;
constexpr std::chrono::milliseconds kCloseFlush{200};

// Works on one character at a time, so the ampersands it adds are not escaped again: "R&B" becomes
// "R&amp;B".
std::string escapeMarkup(std::string_view raw) {
  std::string out;
  for (char c : raw) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Escapes only for a server that reads markup; another one would show "&amp;" to the user as it
// stands.
std::string body(const DesktopNotifier::Content& content, bool markup) {
  if (content.nothingNext) return kNothingNext;
  std::string lines = content.title;
  if (!content.albumArtist.empty()) lines += "\n" + content.albumArtist;
  return markup ? escapeMarkup(lines) : lines;
}

// The content of an announcement; the artwork's pixels when it is a PNG.
DesktopNotifier::Content contentOf(const Received& message) {
  DesktopNotifier::Content content{kSummary, {}, {}, false, 0, 0, {}};
  if (!message.next) {
    content.nothingNext = true;
    return content;
  }
  content.title = message.next->title.value_or("");
  content.albumArtist = message.next->subtitle.value_or("");
  // When there is no artwork or it does not decode, the width stays 0, which send() takes as no
  // image.
  if (const NSData* artwork = message.next->artwork)
    if (auto image = UIImage::fromPNG(artwork->bytes()); image && image->pixelWidth() > 0) {
      content.width = image->pixelWidth();
      content.height = image->pixelHeight();
      content.rgba.assign(image->rgba().begin(), image->rgba().end());
    }
  return content;
}

// image-data (iiibiiay): width, height, row stride, alpha, bits per sample, channels,
// the pixels.
int appendImageHint(sd_bus_message* m, const DesktopNotifier::Content& content) {
  // The hint is one dictionary entry: a string key and a variant that holds the structure. Each
  // step runs only if the one before succeeded, so r ends up holding the first error.
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", "image-data");
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(iiibiiay)");
  if (r >= 0) r = sd_bus_message_open_container(m, 'r', "iiibiiay");
  // Four bytes a pixel without padding, so a 60 pixel wide image has a row stride of 240.
  if (r >= 0)
    r = sd_bus_message_append(m, "iiibii", content.width, content.height, content.width * 4, 1, 8, 4);
  if (r >= 0) r = sd_bus_message_append_array(m, 'y', content.rgba.data(), content.rgba.size());
  // Closes the structure, the variant and the entry, innermost first.
  for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(m);
  return r;
}

std::string errorText(const sd_bus_error* error) {
  return error->message ? error->message : error->name ? error->name : "error";
}

}  // namespace

DesktopNotifier::DesktopNotifier() {
  int error = 0;
  connection_ = sim::openUserBus(error);
  if (!connection_) throw ToolError(std::string("--notify: no session bus: ") + std::strerror(-error));
  bus_ = connection_.get();
  // Sharing the run loop's event loop means replies are dispatched on the same thread as
  // received(), so the state needs no lock.
  auto* loop = static_cast<sd_event*>(corefoundation::MainRunLoop::get().eventLoop());
  if (int r = sd_bus_attach_event(bus_, loop, SD_EVENT_PRIORITY_NORMAL); r < 0)
    throw ToolError(std::string("--notify: cannot attach to the run loop: ") + std::strerror(-r));
  askCapabilities();
}

// The last notification may still be on its way out when listening ends.
DesktopNotifier::~DesktopNotifier() {
  // The flush needs the bus still usable, so it comes before the detach; connection_ itself is
  // released after this body.
  sim::flushBriefly(bus_, kCloseFlush);
  sd_bus_detach_event(bus_);
}

void DesktopNotifier::askCapabilities() {
  capabilities_ = Capabilities::Asking;
  int r = sd_bus_call_method_async(bus_, nullptr, kServer, kServerPath, kServerInterface, "GetCapabilities",
                                   onCapabilities, this, nullptr);
  // Going back to Unknown makes the next announcement ask again; staying in Asking would leave
  // everything waiting for a reply that never comes.
  if (r < 0) {
    capabilities_ = Capabilities::Unknown;
    failed(std::strerror(-r));
  }
}

void DesktopNotifier::received(const Received& message) {
  if (message.registration) return;
  // Creates the entry on an app's first announcement. Entries are never erased and map nodes do
  // not move, so the pointer that send() gives to onReply stays valid.
  AppNotification& app = apps_[message.app];
  app.owner = this;
  Content content = contentOf(message);
  // Asking moves the state on to Asking, so this announcement falls into the branch below and goes
  // out with the reply.
  if (capabilities_ == Capabilities::Unknown) askCapabilities();
  if (capabilities_ != Capabilities::Known || app.inFlight) {
    // Replaces what waited before: if three announcements arrive during one call, only the last is
    // shown after it.
    app.waiting = std::move(content);
    return;
  }
  send(app, content);
}

// Expects that no call for this app is in flight. A failure before the call is queued leaves
// inFlight false, so the app's next announcement can still be sent.
void DesktopNotifier::send(AppNotification& app, const Content& content) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &raw, kServer, kServerPath, kServerInterface, "Notify");
  if (r < 0) return failed(std::strerror(-r));
  // Takes ownership at once, so each return below releases the message.
  sim::BusMessagePtr call(raw);
  // An id of 0, as on an app's first call, asks for a new notification. The last 0 is the length
  // of the empty actions array.
  r = sd_bus_message_append(raw, "susssas", kAppName, app.id, "", content.summary.c_str(),
                            body(content, bodyMarkup_).c_str(), 0);
  // The hints array is opened and closed even without an image, since Notify's signature requires
  // it.
  if (r >= 0) r = sd_bus_message_open_container(raw, 'a', "{sv}");
  if (r >= 0 && content.width > 0) r = appendImageHint(raw, content);
  if (r >= 0) r = sd_bus_message_close_container(raw);
  if (r >= 0) r = sd_bus_message_append(raw, "i", kServerDefaultTimeout);
  if (r >= 0) r = sd_bus_call_async(bus_, nullptr, raw, onReply, &app, 0);
  if (r < 0) return failed(std::strerror(-r));
  app.inFlight = true;
}

void DesktopNotifier::sendWaiting() {
  for (auto& [name, app] : apps_) {
    if (app.inFlight || !app.waiting) continue;
    // The slot is emptied before sending, so content that fails to go out is dropped and not tried
    // again.
    Content content = std::move(*app.waiting);
    app.waiting.reset();
    send(app, content);
  }
}

void DesktopNotifier::failed(const std::string& reason) {
  // reported_ is never reset, so only the first failure of this notifier is printed, whatever its
  // cause.
  if (reported_) return;
  reported_ = true;
  std::fprintf(stderr, "pelquinctl: listen: notifications: %s (listening goes on)\n", reason.c_str());
  std::fflush(stderr);
}

int DesktopNotifier::onCapabilities(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto& self = *static_cast<DesktopNotifier*>(userdata);
  // Cleared first, so a failed question or a list without body-markup leaves bodies unescaped.
  self.bodyMarkup_ = false;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    self.failed(errorText(error));
    self.capabilities_ = Capabilities::Unknown;  // asked again with the next announcement
  } else {
    self.capabilities_ = Capabilities::Known;
    if (sd_bus_message_enter_container(reply, 'a', "s") > 0) {
      const char* name = nullptr;
      while (sd_bus_message_read(reply, "s", &name) > 0)
        if (std::string_view(name) == "body-markup") self.bodyMarkup_ = true;
    }
  }
  // What waited goes out now either way: a missing server fails it once more, silently.
  self.sendWaiting();
  return 0;
}

int DesktopNotifier::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto& app = *static_cast<AppNotification*>(userdata);
  DesktopNotifier& self = *app.owner;
  // Cleared for errors too, or the app's later announcements would wait forever, and before
  // sendWaiting(), which skips apps in flight.
  app.inFlight = false;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    self.failed(errorText(error));
  } else {
    std::uint32_t id = 0;
    // After an error the old id is kept, so the next call still asks to replace the same
    // notification.
    if (sd_bus_message_read(reply, "u", &id) >= 0) app.id = id;
  }
  // While the capabilities are being asked for again, waiting content is left for onCapabilities
  // to send.
  if (self.capabilities_ == Capabilities::Known) self.sendWaiting();
  return 0;
}

}  // namespace ctl
