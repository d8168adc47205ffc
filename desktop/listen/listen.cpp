// listen [--json | --format TEMPLATE] [--app APP] [--artwork-dir DIR] [--count N]
// [--write-dir DIR] [--http ADDRESS:PORT]: the receiving service. Wiring only: the
// messaging center's binding hands each message to the fan-out, which takes it through
// the artwork store to the chosen output, the status book that pelquinctl status asks,
// and the overlay's files and page and the notifications when asked for.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "common/bus_flush.h"
#include "common/signal_watcher.h"
#include "common/write_fault.h"
#include "desktop/ctl/tool.h"
#include "desktop/listen/artwork_store.h"
#include "desktop/listen/center_binding.h"
#include "desktop/listen/fanout.h"
#include "desktop/listen/listen_options.h"
#include "desktop/listen/listener_endpoint.h"
#include "desktop/listen/stop_deadline.h"
#include "desktop/notify/notify.h"
#include "desktop/output/output_sinks.h"
#include "desktop/output/stdout_writer.h"
#include "desktop/overlay/http_overlay.h"
#include "desktop/overlay/overlay_files.h"
#include "desktop/shared/names.h"
#include "desktop/shared/session_bus.h"
#include "desktop/state/status_book.h"
#include "platform/corefoundation/notification_center.h"
#include "platform/corefoundation/run_loop.h"

namespace ctl {

namespace {

using corefoundation::MainRunLoop;

// What waits for standard output at the end (a signal, --count, the bus gone) gets this
// long: a reader that is there takes it at once, and one that is stuck must not keep a
// stopped listener from exiting.
constexpr std::chrono::milliseconds kLastFlush{1000};

// A signal ends the listener within a second, whatever it is doing.
constexpr std::chrono::milliseconds kSignalGrace{900};

constexpr int kMapThreshold = 1 << 20;

// --fault slow-writes: long enough that a reader looping over the files meets writes
// half done, short enough for a thousand of them in a test.
constexpr std::chrono::microseconds kSlowWritePause{300};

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
    return kSessionBusGone;
  }
  return "the session bus closed the listener's connection (its daemon still runs)";
}

std::unique_ptr<LineOutput> chosenOutput(ListenOptions& options, StdoutWriter& out) {
  if (options.json) return jsonOutput(out);
  if (options.format) return templateOutput(std::move(*options.format), out);
  return humanOutput(out);
}

// The sinks that options ask for, each owned here and registered with the fan-out.
struct OptionalSinks {
  std::optional<ArtworkStore> store;
  std::optional<OverlayFiles> files;
  std::optional<HttpOverlay> page;
  std::optional<DesktopNotifier> notifier;

  // `book` is the status book the page reads, which outlives the sinks.
  void registerWith(Fanout& fanout, const ListenOptions& options, const std::optional<HttpAddress>& http,
                    const StatusBook& book) {
    if (store) fanout.addStage(*store);
    if (options.writeDir)
      fanout.add(Fanout::Reach::BeforeOutput,
                 files.emplace(*options.writeDir, options.nothingNext, options.app));
    if (http)
      fanout.add(Fanout::Reach::BeforeOutput, page.emplace(*http, options.nothingNext, book, options.app));
    if (options.notify)
      fanout.add(Fanout::Reach::ShownApp,
                 notifier.emplace(DesktopNotifier::Options{options.notifyTimeoutMs.value_or(-1)}));
  }
};

}  // namespace

int listen(Arguments args) {
  ListenOptions options = parseListenOptions(args);
  // Titles of tens of megabytes pass through: each copy is mapped on its own and given
  // back whole once freed. glibc's threshold would otherwise rise past them after the
  // first, and the heap keep what they leave.
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  StopDeadline deadline(kSignalGrace);
  // First, before any thread exists, so that every thread leaves the signals to it.
  sim::SignalWatcher stopOnSignal([&deadline](int) { deadline.signalled(); });
  StopDeadline::LeftOnExit leaving(deadline);
  StatusBook book;  // before the page, which reads it
  if (options.slowWrites) sim::setWritePause(kSlowWritePause);
  OptionalSinks sinks;
  if (options.artworkDir) sinks.store.emplace(*options.artworkDir);
  std::optional<HttpAddress> httpAddress;
  if (options.http) httpAddress = parseHttpAddress(*options.http, options.httpAllowRemote);
  sim::BusPtr bus = connectSessionBus();
  sd_bus* busView = bus.get();

  StdoutWriter out(STDOUT_FILENO, static_cast<sd_event*>(MainRunLoop::get().eventLoop()));
  std::unique_ptr<LineOutput> output = chosenOutput(options, out);
  Fanout fanout(*output, {options.app, options.count}, [] { MainRunLoop::get().stop(); });
  // Before the output, as the page reads it: once a message's line is out, the page has it.
  fanout.add(Fanout::Reach::BeforeOutput, book);
  sinks.registerWith(fanout, options, httpAddress, book);
  CenterBinding center(fanout, busView);

  bool busGone = false;
  ListenerEndpoint endpoint(
      std::move(bus), [&book] { return book.rendering(); },
      [&busGone] {
        busGone = true;
        MainRunLoop::get().stop();
      });
  askRunningAppsAgain(busView);
  std::fprintf(stderr, "listening on %s\n", std::string(kServiceIdentifier).c_str());
  if (sinks.page) std::fprintf(stderr, "serving %s\n", sinks.page->url().c_str());
  std::fflush(stderr);
  MainRunLoop::get().run();
  deadline.left();
  center.stop();
  out.finish(kLastFlush);
  if (busGone) throw ToolError(busLost());
  return 0;
}

}  // namespace ctl
