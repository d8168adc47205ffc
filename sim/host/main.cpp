// The stand-in for the music app: a queue manager, tracks and an image fetcher with the
// selectors the library calls, started as the real app is, with Substrate's loader
// injecting the libraries that match it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/line_reader.h"
#include "common/loop_line_reader.h"
#include "platform/corefoundation/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/sandbox.h"
#include "platform/runtime/message.h"
#include "platform/substrate/loader.h"
#include "platform/uikit/application.h"
#include "sim/host/app_delegate.h"
#include "sim/host/event_log.h"
#include "sim/host/image_fetcher.h"
#include "sim/host/mpris_player.h"
#include "sim/host/options.h"
#include "sim/host/player.h"
#include "sim/host/queue_manager.h"
#include "sim/host/timing_watch.h"

namespace {

using corefoundation::MainRunLoop;

// How long a quitting host waits for the artwork fetches in flight, so that the
// announcements they complete still go out: well past any sample cover's fetch.
constexpr std::chrono::milliseconds kQuitGrace{2000};

objc::Id sharedApplication() {
  return objc::sendId(objc_getClass(uikit::kApplicationClassName), sel_registerName("sharedApplication"));
}

void setApplicationDelegate(id delegate) {
  objc::send(sharedApplication(), sel_registerName("setDelegate:"), delegate);
}

std::string bundleIdentifier() {
  auto identifier = NSBundle::mainBundle()->bundleIdentifier();
  return identifier ? identifier->str() : std::string();
}

// Standard input watched on the main run loop, as the app's own descriptors are; each
// command runs where it was read. Null when the loop cannot watch it (a regular file,
// /dev/null).
std::unique_ptr<sim::LoopLineReader> readCommands(host::Player& player) {
  return sim::LoopLineReader::start(
      STDIN_FILENO, [&player](const std::string& line) { player.perform(line); },
      [&player] { player.endOfInput(); });
}

// For a reader on a thread of its own: each command handed to the main run loop.
sim::LineReader::OnLine performCommand(host::Player& player) {
  return [&player](std::string line) {
    MainRunLoop::get().perform([&player, line = std::move(line)] { player.perform(line); });
  };
}

sim::LineReader::OnEnd performEndOfInput(host::Player& player) {
  return [&player] { MainRunLoop::get().perform([&player] { player.endOfInput(); }); };
}

// The order is the real app's: sandbox, own classes, injection, delegate, queue, loop.
int runHost(const host::Options& options, const host::QueueEntries& queue) {
  auto log = options.eventsFile ? std::make_shared<host::EventLog>(*options.eventsFile)
                                : std::make_shared<host::EventLog>();
  foundation::enterAppSandbox();
  host::registerHostClasses();
  auto loaded = substrate::loadDynamicLibraries();
  log->write({{"event", "start"}, {"pid", ::getpid()}, {"bundle", bundleIdentifier()}, {"loaded", loaded}});

  objc::Id queueManager = host::makeQueueManager(log, options.faults.alwaysHasNext);
  objc::Id fetcher = host::makeImageFetcher(log, options.fetchWorkers);
  setApplicationDelegate(
      host::makeAppDelegate(queueManager, options.faults.noImageFetcher ? nullptr : fetcher));

  MainRunLoop& loop = MainRunLoop::get();
  std::optional<host::TimingWatch> timing;
  if (options.timing) timing.emplace(log);
  {
    host::Player player(queueManager, fetcher, log,
                        {options.trackSeconds, std::filesystem::absolute(options.queueFile).parent_path()});
    std::unique_ptr<sim::LoopLineReader> commands;
    std::optional<sim::LineReader> threadCommands;
    std::unique_ptr<host::MprisPlayer> mpris;  // gone before the player it drives
    // Commands are read once the queue is loaded, so the first one finds it; the MPRIS
    // player sees the load as its first change.
    loop.perform([&] {
      if (options.mpris) mpris = host::MprisPlayer::start(player, queueManager);
      player.load(queue);
      if (!options.readInput) return;
      commands = readCommands(player);
      if (!commands) threadCommands.emplace(STDIN_FILENO, performCommand(player), performEndOfInput(player));
    });
    loop.run();
  }
  if (std::size_t left = host::finishImageFetches(fetcher, kQuitGrace))
    std::fprintf(stderr, "PlayMusic: quitting with %zu artwork fetch%s unfinished after %lld ms\n", left,
                 left == 1 ? "" : "es", static_cast<long long>(kQuitGrace.count()));
  host::shutDownImageFetcher(fetcher);
  timing.reset();  // after the fetcher's threads, whose sends it counts
  setApplicationDelegate(nullptr);
  return log->failed() ? 1 : 0;
}

// Started with standard input closed (`<&-`), the first descriptor the process opens
// (an eventfd, a socket) would become fd 0 and be read as commands. /dev/null holds the
// place instead, so that a closed input reads as the end of input.
void holdClosedStandardInput() {
  if (::fcntl(STDIN_FILENO, F_GETFD) >= 0 || errno != EBADF) return;
  // The lowest free descriptor is 0; it stays open for the life of the process.
  [[maybe_unused]] int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

int main(int argc, char** argv) {
  holdClosedStandardInput();
  try {
    auto parsed = host::parseOptions({argv + 1, static_cast<std::size_t>(argc - 1)});
    if (std::holds_alternative<host::Help>(parsed)) {
      std::puts(host::kUsage);
      return 0;
    }
    if (auto* wrong = std::get_if<std::string>(&parsed)) {
      std::fprintf(stderr, "PlayMusic: %s (%s)\n", wrong->c_str(), host::kUsage);
      return 2;
    }
    const auto& options = std::get<host::Options>(parsed);
    host::QueueEntries queue;
    try {
      queue = host::readQueueFile(options.queueFile);
    } catch (const host::QueueError& e) {
      std::fprintf(stderr, "PlayMusic: queue file %s: %s\n", options.queueFile.c_str(), e.what());
      return 1;
    }
    return runHost(options, queue);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PlayMusic: %s\n", e.what());
    return 1;
  }
}
