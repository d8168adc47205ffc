// listen [--json] [--artwork-dir DIR] [--count N]: the receiving service. Owns the
// messaging center named by the service identifier and prints every message it gets.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/appsupport/messaging_center.h"
#include "platform/corefoundation/run_loop.h"
#include "platform/foundation/string.h"
#include "platform/rocketbootstrap/rocketbootstrap.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"
#include "sim/common/signal_watcher.h"
#include "sim/ctl/message_text.h"
#include "sim/ctl/names.h"
#include "sim/ctl/notify.h"
#include "sim/ctl/session_bus.h"
#include "sim/ctl/tool.h"

namespace ctl {

namespace {

using corefoundation::MainRunLoop;

struct ListenOptions {
  bool json = false;
  bool notify = false;
  // When unset, buffers are described but not written to disk.
  std::optional<std::filesystem::path> artworkDir;
  // When unset, listening goes on until a signal stops it.
  std::optional<long> count;
};

// The number must fill the whole text: from_chars stops at the x of "5x", so end falls short and
// the value is refused. A number too large for long is refused through ec, and 0 or less by the
// last test.
long parseCount(std::string_view text) {
  long count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (ec != std::errc() || end != text.data() + text.size() || count < 1)
    throw UsageError("listen: --count needs a whole number above 0, not \"" + std::string(text) + "\"");
  return count;
}

ListenOptions parseListenOptions(Arguments args) {
  ListenOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      options.json = true;
      continue;
    }
    // Flags stand alone; the two options tested below them take the next argument, whatever it
    // looks like, as their value. When an option is repeated the last value wins.
    if (args[i] == "--notify") {
      options.notify = true;
      continue;
    }
    if (args[i] != "--artwork-dir" && args[i] != "--count")
      throw UsageError("listen: unknown argument \"" + std::string(args[i]) + "\"");
    // Has to come before the ++i below, which would otherwise read past the last argument.
    if (i + 1 == args.size()) throw UsageError("listen: " + std::string(args[i]) + " needs a value");
    if (args[i] == "--count") options.count = parseCount(args[++i]);
    else options.artworkDir = std::filesystem::path(args[++i]);
  }
  return options;
}

// The handler object's state; the run loop delivers messages on the main thread only.
struct ListenerState {
  // Both pointers are borrowed from locals of listen(), which stay alive while the run loop
  // delivers messages.
  MessageText* text = nullptr;
  DesktopNotifier* notifier = nullptr;  // with --notify
  // Messages still to print before stopping; empty means no limit.
  std::optional<long> remaining;
  int received = 0;
};

constexpr const char* kListenerClassName = "PelquinctlListener";
constexpr const char* kHandlerSelector = "messageNamed:userInfo:";

// The method behind kHandlerSelector, called for both registered messages. The count goes up
// before rendering, so the first message is number 1, and a name that is no string is shown as
// empty.
void messageNamed(id self, SEL, id name, id userInfo) {
  auto* state = objc::stateOf<ListenerState>(self);
  const NSString* nameText = asString(name);
  std::string line = state->text->render(++state->received, nameText ? nameText->str() : "", userInfo);
  std::fputs((line + "\n").c_str(), stdout);
  // Output to a pipe is buffered in blocks, so without the flush a reader would see lines late.
  std::fflush(stdout);
  if (state->notifier) state->notifier->show(nameText ? nameText->str() : "", userInfo);
  // With --count 2 the first message takes remaining to 1 and the second to 0, which ends the run
  // loop after that message has been printed. Without a count nothing is decremented.
  if (state->remaining && --*state->remaining == 0) MainRunLoop::get().stop();
}

// Fills in the state before the object is handed to serve, so the handler finds its text renderer
// in place from the first message on.
objc::Id makeListener(MessageText& text, DesktopNotifier* notifier, std::optional<long> count) {
  Class cls = objc::defineClass<ListenerState>(kListenerClassName);
  objc::addMethod(cls, sel_registerName(kHandlerSelector), messageNamed);
  objc::Id listener = class_createInstance(cls);
  auto* state = objc::stateOf<ListenerState>(listener);
  state->text = &text;
  state->notifier = notifier;
  state->remaining = count;
  return listener;
}

// Owns the center's name and registers for both messages; raises when it cannot serve.
objc::Id serve(id listener) {
  auto name = NSString::make(kServiceIdentifier);
  objc::Id center = objc::sendId(objc_getClass(appsupport::kClassName), sel_registerName("centerNamed:"), name.get());
  if (!center) throw ToolError("no messaging center class in this process");
  rocketbootstrap_distributedmessagingcenter_apply(center);
  objc::send(center, sel_registerName("runServerOnCurrentThread"));
  // Both messages share one target and selector; the handler tells them apart only by the name it
  // is passed.
  for (const auto& message : {registerAppMessage(), nextTrackMessage()})
    objc::send(center, sel_registerName("registerForMessageName:target:selector:"),
               NSString::make(message).get(), listener, sel_registerName(kHandlerSelector));
  return center;
}

}  // namespace

int listen(Arguments args) {
  ListenOptions options = parseListenOptions(args);
  // First, before any thread exists, so that every thread leaves the signals to it.
  sim::SignalWatcher stopOnSignal([](int) { MainRunLoop::get().stop(); });
  // Done before the service is set up, so a folder that cannot be made ends the command before it
  // takes the name.
  if (options.artworkDir) {
    std::error_code error;
    std::filesystem::create_directories(*options.artworkDir, error);
    if (error) throw ToolError("cannot create " + options.artworkDir->string() + ": " + error.message());
  }
  requireSessionBus();
  // The text and the notifier are declared before the listener, which keeps plain pointers to
  // them, so they are destroyed after the local references to it and the center.
  MessageText text(options.json, options.artworkDir);
  std::optional<DesktopNotifier> notifier;
  if (options.notify) notifier.emplace();
  objc::Id listener = makeListener(text, notifier ? &*notifier : nullptr, options.count);
  objc::Id center;
  try {
    center = serve(listener);
  } catch (const objc::Exception& e) {
    throw ToolError("cannot serve " + std::string(kServiceIdentifier) + ": " + e.what());
  }
  // Goes to standard error so that standard output carries message lines only.
  std::fprintf(stderr, "listening on %s\n", std::string(kServiceIdentifier).c_str());
  std::fflush(stderr);
  // Blocks until the signal watcher or the last counted message stops the loop; only then is the
  // server stopped.
  MainRunLoop::get().run();
  objc::send(center, sel_registerName("stopServer"));
  return 0;
}

}  // namespace ctl
