// listen [--json | --format TEMPLATE] [--app APP] [--artwork-dir DIR] [--count N]
// [--write-dir DIR] [--http ADDRESS:PORT]: the receiving service. Owns the messaging
// center named by the service identifier, makes what it can of every message it gets
// (message_check.h) and hands that to each of its sinks: the chosen output, the status
// book that pelquinctl status asks, and the overlay's files and page when asked for.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "common/bus_flush.h"
#include "common/signal_watcher.h"
#include "desktop/ctl/tool.h"
#include "desktop/listen/artwork_store.h"
#include "desktop/listen/listen_options.h"
#include "desktop/listen/listener_endpoint.h"
#include "desktop/listen/message_check.h"
#include "desktop/notify/notify.h"
#include "desktop/output/output_sinks.h"
#include "desktop/output/stdout_writer.h"
#include "desktop/overlay/http_overlay.h"
#include "desktop/overlay/overlay_files.h"
#include "desktop/shared/names.h"
#include "desktop/shared/session_bus.h"
#include "desktop/state/status_book.h"
#include "platform/appsupport/messaging_center.h"
#include "platform/appsupport/service_diagnostics.h"
#include "platform/corefoundation/notification_center.h"
#include "platform/corefoundation/run_loop.h"
#include "platform/foundation/string.h"
#include "platform/rocketbootstrap/rocketbootstrap.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace ctl {

namespace {

using corefoundation::MainRunLoop;

// What waits for standard output at the end (a signal, --count, the bus gone) gets this
// long: a reader that is there takes it at once, and one that is stuck must not keep a
// stopped listener from exiting.
constexpr std::chrono::milliseconds kLastFlush{1000};

// Everything a message goes through, on the main thread (where the run loop delivers).
// The output and the shown sinks get only --app's app; a line the output prints counts
// toward --count.
class Listener {
public:
  Listener(std::optional<ArtworkStore> store, LineOutput& output, std::optional<std::string> app,
           std::optional<long> count)
      : store_(std::move(store)), output_(output), app_(std::move(app)), remaining_(count) {}

  // Sees every app's messages (the status book).
  void addSink(MessageSink& sink) { sinks_.push_back(&sink); }
  // The same, before the output prints the message's line (the overlay's files and page).
  void addSinkBeforeOutput(MessageSink& sink) { before_.push_back(&sink); }
  // Sees the shown app's only (the notifications).
  void addShownSink(MessageSink& sink) { shown_.push_back(&sink); }

  void take(const std::string& name, id userInfo, const std::string& sender) {
    auto understood = understand(name, userInfo);
    if (auto* why = std::get_if<std::string>(&understood)) {
      notUnderstood(NotUnderstood{sender, name, *why});
      return;
    }
    Received& message = std::get<Received>(understood);
    message.sequence = ++received_;
    message.sender = sender;
    message.at = std::chrono::system_clock::now();
    message.buffers = describeBuffers(message.userInfo);
    if (store_) {
      std::string title = message.next ? message.next->title.value_or("") : "";
      store_->save(message.sequence, title, message.buffers, listenWarning);
    }
    for (MessageSink* sink : before_) sink->received(message);
    bool shown = !app_ || message.app == *app_;
    bool printed = shown && output_.shows(message);
    if (shown) {
      output_.received(message);
      for (MessageSink* sink : shown_) sink->received(message);
    }
    for (MessageSink* sink : sinks_) sink->received(message);
    if (printed && remaining_ && --*remaining_ == 0) MainRunLoop::get().stop();
  }

  void notUnderstood(const NotUnderstood& message) {
    for (MessageSink* sink : before_) sink->notUnderstood(message);
    output_.notUnderstood(message);
    for (MessageSink* sink : shown_) sink->notUnderstood(message);
    for (MessageSink* sink : sinks_) sink->notUnderstood(message);
  }

private:
  std::optional<ArtworkStore> store_;
  LineOutput& output_;
  std::optional<std::string> app_;
  std::optional<long> remaining_;
  int received_ = 0;
  std::vector<MessageSink*> before_;
  std::vector<MessageSink*> sinks_;
  std::vector<MessageSink*> shown_;
};

struct HandlerState {
  Listener* listener = nullptr;
};

constexpr const char* kHandlerClassName = "PelquinctlListener";
constexpr const char* kHandlerSelector = "messageNamed:userInfo:";

void messageNamed(id self, SEL, id name, id userInfo) {
  const NSString* nameText = asString(name);
  objc::stateOf<HandlerState>(self)->listener->take(nameText ? nameText->str() : "", userInfo,
                                                    appsupport::senderOfCurrentMessage());
}

objc::Id makeHandler(Listener& listener) {
  Class cls = objc::defineClass<HandlerState>(kHandlerClassName);
  objc::addMethod(cls, sel_registerName(kHandlerSelector), messageNamed);
  objc::Id handler = class_createInstance(cls);
  objc::stateOf<HandlerState>(handler)->listener = &listener;
  return handler;
}

// Owns the center's name and registers for both messages; what reaches no handler goes
// to the listener as not understood. Throws ToolError when it cannot serve.
objc::Id serve(id handler, Listener& listener, sd_bus* bus) {
  auto name = NSString::make(kServiceIdentifier);
  objc::Id center =
      objc::sendId(objc_getClass(appsupport::kClassName), sel_registerName("centerNamed:"), name.get());
  if (!center) throw ToolError("no messaging center class in this process");
  rocketbootstrap_distributedmessagingcenter_apply(center);
  appsupport::reportIgnoredMessages(center, [&listener](const appsupport::IgnoredMessage& ignored) {
    listener.notUnderstood(NotUnderstood{ignored.sender, ignored.name, ignored.reason});
  });
  for (const auto& message : {registerAppMessage(), nextTrackMessage()})
    objc::send(center, sel_registerName("registerForMessageName:target:selector:"),
               NSString::make(message).get(), handler, sel_registerName(kHandlerSelector));
  try {
    objc::send(center, sel_registerName("runServerOnCurrentThread"));
  } catch (const objc::Exception& e) {
    if (auto pid = ownerPid(bus, std::string(kServiceIdentifier)))
      throw NameTaken("another service owns " + std::string(kServiceIdentifier) + " (pid " +
                      std::to_string(*pid) + ")");
    throw ToolError("cannot serve " + std::string(kServiceIdentifier) + ": " + e.what());
  }
  return center;
}

// An app that runs already announced its next track before this listener was there:
// asked again, it tells, so that status is right from the start. Posted on the
// listener's own connection and written out before it says it listens, so that an app
// started after that line never gets this ask as well (it would announce twice).
void askRunningAppsAgain(sd_bus* bus) {
  namespace darwin = corefoundation::darwin;
  for (const auto& name : commandNotifications(kManualUpdateWord))
    sd_bus_emit_signal(bus, darwin::kPath, darwin::kInterface, darwin::kSignal, "s", name.c_str());
  sim::flushBriefly(bus, std::chrono::milliseconds(500));
}

// Said when the listener's own connection ended: whether the daemon did, or only the
// connection (the daemon refused something of it).
std::string busLost() {
  try {
    connectSessionBus();
  } catch (const ToolError&) {
    return "the session bus went away (its daemon ended)";
  }
  return "the session bus closed the listener's connection (its daemon still runs)";
}

std::unique_ptr<LineOutput> chosenOutput(ListenOptions& options, StdoutWriter& out) {
  if (options.json) return jsonOutput(out);
  if (options.format) return templateOutput(std::move(*options.format), out);
  return humanOutput(out);
}

}  // namespace

int listen(Arguments args) {
  ListenOptions options = parseListenOptions(args);
  // First, before any thread exists, so that every thread leaves the signals to it.
  sim::SignalWatcher stopOnSignal([](int) { MainRunLoop::get().stop(); });
  std::optional<ArtworkStore> store;
  if (options.artworkDir) store.emplace(*options.artworkDir);
  std::optional<HttpAddress> httpAddress;
  if (options.http) httpAddress = parseHttpAddress(*options.http, options.httpAllowRemote);
  sim::BusPtr bus = connectSessionBus();
  sd_bus* busView = bus.get();

  StdoutWriter out(STDOUT_FILENO, static_cast<sd_event*>(MainRunLoop::get().eventLoop()));
  std::unique_ptr<LineOutput> output = chosenOutput(options, out);
  Listener listener(std::move(store), *output, options.app, options.count);
  StatusBook book;
  // The overlay's sinks before the output: once a message's line is out, its files and
  // page have it.
  std::optional<OverlayFiles> files;
  if (options.writeDir) listener.addSinkBeforeOutput(files.emplace(*options.writeDir, options.nothingNext));
  std::optional<HttpOverlay> page;
  if (httpAddress) listener.addSinkBeforeOutput(page.emplace(*httpAddress, options.nothingNext));
  listener.addSink(book);
  std::optional<DesktopNotifier> notifier;
  if (options.notify)
    listener.addShownSink(notifier.emplace(DesktopNotifier::Options{options.notifyTimeoutMs.value_or(-1)}));
  objc::Id handler = makeHandler(listener);
  objc::Id center = serve(handler, listener, busView);

  bool busGone = false;
  ListenerEndpoint endpoint(
      std::move(bus), [&book] { return book.json(std::chrono::system_clock::now()); },
      [&busGone] {
        busGone = true;
        MainRunLoop::get().stop();
      });
  askRunningAppsAgain(busView);
  std::fprintf(stderr, "listening on %s\n", std::string(kServiceIdentifier).c_str());
  if (page) std::fprintf(stderr, "serving %s\n", page->url().c_str());
  std::fflush(stderr);
  MainRunLoop::get().run();
  objc::send(center, sel_registerName("stopServer"));
  out.finish(kLastFlush);
  if (busGone) throw ToolError(busLost());
  return 0;
}

}  // namespace ctl
