// The library's work on the host's thread, in process, with a lean host (host_classes.h)
// and the messaging center on a private bus that the benchmark starts and stops.
//
//   UnhookedUpdate          the host's update method on a queue manager never hooked
//   HookedUpdateUnchanged   the hooked update whose next track is the one last announced
//   HookedUpdateNewNext     the hooked update that finds a new next track: everything up
//                           to the return of the fetch request (the fetcher keeps each
//                           request, released outside the timing)
//   NoNextTrackBlocks       the hooked update on a queue with no next track: the message
//                           that says so, sent on the bus, in alternating blocks while
//                           the receiver owns the service's name (owned_ns) and while
//                           nobody does (unowned_ns: the receiver gives the name up for
//                           the block, and takes none of its messages)
//   BareOneWaySend          the same message built and sent with sd-bus directly, then a
//                           bounded flush
//   URLWithString           the parse of a track's artwork URL that HookedUpdateNewNext
//                           makes, alone: the URL the algorithm must read, shown beside
//                           row 3
//
// The sends are timed one by one with a pause between them, as queue changes come one at
// a time; a receiving process owns the service's name and takes every message sent while
// it does, and the run fails when it took fewer than were sent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "adapter/queue_hooks.h"
#include "bench/bare_bus.h"
#include "bench/fixed_iterations.h"
#include "bench/host_classes.h"
#include "platform/appsupport/messaging_center.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/url.h"
#include "platform/rocketbootstrap/rocketbootstrap.h"
#include "platform/runtime/message.h"
#include "tests/support/child_process.h"
#include "tests/support/private_bus.h"

namespace {

using pelquin::test::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr auto kPause = std::chrono::microseconds(100);  // between two timed sends
constexpr int kBlock = 5000;                             // sends of a block of rows 4 and 4b
constexpr std::size_t kRequestBatch = 1024;
const std::string kCenter = PELQUIN_SERVICE_ID;

long messagesSent = 0;
ChildProcess* peerProcess = nullptr;  // the receiver, which owns kCenter; set in main

std::vector<objc::Id> tracks(int count) {
  std::vector<objc::Id> items;
  for (int i = 0; i < count; ++i)
    items.push_back(bench::makeTrack("Track " + std::to_string(i), "Artist " + std::to_string(i), i));
  return items;
}

// A queue manager that the app delegate hands out, with a fetcher of its own.
struct Host {
  Host(const char* className, int count, std::int64_t current)
      : manager(bench::makeQueueManager(className, tracks(count), current)),
        fetcher(bench::makeImageFetcher()) {
    bench::installAppDelegate(manager, fetcher);
  }
  ~Host() { bench::releaseRequests(fetcher); }
  objc::Id manager, fetcher;
};

// Not inlined, so that an instruction count (bench/instructions) can take the host's
// call of its method apart from the benchmark's own work.
[[gnu::noinline]] void send(id receiver, SEL selector) { objc::send(receiver, selector); }

void UnhookedUpdate(benchmark::State& state) {
  Host host(bench::kUnhookedQueueManagerClassName, 2, 0);
  SEL update = sel_registerName("updatePlayState");
  for (auto _ : state) send(host.manager, update);
}
BENCHMARK(UnhookedUpdate)->Apply(bench::fixedIterations);

void HookedUpdateUnchanged(benchmark::State& state) {
  Host host("MusicQueueManager", 2, 0);
  SEL update = sel_registerName("updatePlayState");
  send(host.manager, update);  // announces track 1: from now on it is unchanged
  bench::releaseRequests(host.fetcher);
  for (auto _ : state) send(host.manager, update);
  if (bench::releaseRequests(host.fetcher) != 0) state.SkipWithError("an unchanged next track was fetched");
}
BENCHMARK(HookedUpdateUnchanged)->Apply(bench::fixedIterations);

void HookedUpdateNewNext(benchmark::State& state) {
  Host host("MusicQueueManager", 3, 0);
  SEL update = sel_registerName("updateCurrentTrackAndIndex");
  std::int64_t current = 0;
  std::size_t fetched = 0, batch = 0;
  for (auto _ : state) {
    current ^= 1;  // the next track alternates between tracks 1 and 2
    bench::setCurrent(host.manager, current);
    send(host.manager, update);
    if (++batch == kRequestBatch) {
      state.PauseTiming();
      fetched += bench::releaseRequests(host.fetcher);
      batch = 0;
      state.ResumeTiming();
    }
  }
  fetched += bench::releaseRequests(host.fetcher);
  if (fetched != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("a new next track was not fetched");
}
BENCHMARK(HookedUpdateNewNext)->Apply(bench::fixedIterations);

// Not inlined, for the instruction count, as `send`.
[[gnu::noinline]] objc::Ref<NSURL> parseURL(const NSString* text) { return NSURL::URLWithString(text); }

void URLWithString(benchmark::State& state) {
  objc::Id track = bench::makeTrack("Track 1", "Artist 1", 1);
  objc::Id text = objc::sendId(track, sel_registerName("albumArtURLString"));
  const NSString* string = asString(text);
  if (!parseURL(string)) return state.SkipWithError("the artwork URL does not parse");
  for (auto _ : state) benchmark::DoNotOptimize(parseURL(string).get());
}
BENCHMARK(URLWithString)->Apply(bench::fixedIterations);

// Runs `work` once after a pause that lets the bus settle; how long it took, in seconds.
template <class Work>
double timedOnce(Work&& work) {
  for (auto ready = Clock::now() + kPause; Clock::now() < ready;) {
  }
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times `work` once per iteration, each after a pause.
template <class Work>
void timeOneByOne(benchmark::State& state, Work&& work) {
  for (auto _ : state) state.SetIterationTime(timedOnce(work));
}

// How many messages the receiver has taken once it has taken `expected`, or by the time
// a loaded machine has had 10 s to deliver what is still on its way.
long takenOnceAt(ChildProcess& peer, long expected) {
  long taken = -1;
  for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
    peer.writeLine("count");
    auto line = peer.readLine();
    taken = line && line->rfind("count ", 0) == 0 ? std::atol(line->c_str() + 6) : -1;
    if (taken < 0 || taken >= expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return taken;
}

// What the receiver answers to `command`, its first word `expected`.
bool told(const std::string& command, const std::string& expected) {
  peerProcess->writeLine(command);
  auto line = peerProcess->readLine();
  return line && *line == expected;
}

// Returns once the daemon has routed everything this thread sent before: a message to a
// name this thread has never sent to makes the sender ask the daemon about that name
// first, on the same connection, and the daemon takes one connection's messages in
// order. Without it, the daemon could take the receiver's request for the name again
// before the last of the messages sent while nobody owned it, and route those to it.
void fence() {
  static int fences = 0;
  objc::Ref<NSString> name = NSString::make("org.pelquin.bench.Fence" + std::to_string(++fences));
  objc::Id center = objc::sendId(objc_getClass(appsupport::kClassName), sel_registerName("centerNamed:"),
                                 static_cast<id>(name.get()));
  rocketbootstrap_distributedmessagingcenter_apply(center);
  objc::Ref<NSString> message = NSString::make("fence");
  objc::send<bool>(center, sel_registerName("sendMessageName:userInfo:"), static_cast<id>(message.get()),
                   static_cast<id>(nullptr));
}

// Times `block` sends of the hooked update, one by one; the mean send, in seconds. One
// untimed send first, so that the sending connection has heard of the last change of the
// name's owner before the timing starts.
double meanSend(const Host& host, SEL update, int block) {
  send(host.manager, update);
  double total = 0;
  for (int i = 0; i < block; ++i) total += timedOnce([&] { send(host.manager, update); });
  return total / block;
}

// Rows 4 and 4b, in alternating blocks of one run, so that both meet the same load: each
// repetition times a block while the receiver owns the name, then one while nobody owns
// it (the name released), and gives the name back. The counters are each block's mean
// send.
void NoNextTrackBlocks(benchmark::State& state) {
  Host host("MusicQueueManager", 1, 0);
  SEL update = sel_registerName("updatePlayState");
  double owned = 0, unowned = 0;
  for (auto _ : state) {
    owned = meanSend(host, update, kBlock);
    messagesSent += kBlock + 1;
    // Every message sent so far counted first: one of them arriving later would look like
    // a message taken while nobody owned the name.
    long before = takenOnceAt(*peerProcess, messagesSent);
    if (before != messagesSent) return state.SkipWithError("the receiver did not take every message");
    if (!told("release", "released")) return state.SkipWithError("the receiver kept the name");
    unowned = meanSend(host, update, kBlock);
    fence();
    long after = takenOnceAt(*peerProcess, before);  // the fence: every message has been routed
    if (!told("take", "taken")) return state.SkipWithError("the receiver did not own the name again");
    if (after != before) return state.SkipWithError("a message reached the receiver while it owned nothing");
    state.SetIterationTime(owned + unowned);
  }
  state.counters["owned_ns"] = owned * 1e9;
  state.counters["unowned_ns"] = unowned * 1e9;
}
BENCHMARK(NoNextTrackBlocks)->Iterations(1)->UseManualTime();

void BareOneWaySend(benchmark::State& state) {
  bench::bare::Bus bus = bench::bare::openBus();
  if (!bus) return state.SkipWithError("no bus");
  auto identifier = NSBundle::mainBundle()->bundleIdentifier();
  const std::string app = identifier ? identifier->str() : "";
  const std::string name = kCenter + "/nextTrack";
  bool failed = false;
  timeOneByOne(state, [&] {
    bench::bare::Message m = bench::bare::makeMessage(bus.get(), kCenter, name, app, nullptr);
    failed |=
        !m || bench::bare::sendBounded(bus.get(), m.get(), Clock::now() + std::chrono::milliseconds(50)) < 0;
  });
  if (failed) state.SkipWithError("a send failed");
  messagesSent += state.iterations();
}
BENCHMARK(BareOneWaySend)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    pelquin::test::PrivateBus bus;
    ChildProcess peer({PELQUIN_BUS_PEER, "receive", kCenter, "0"});
    if (peer.readLine() != "ready") throw std::runtime_error("the receiver did not start");
    peerProcess = &peer;
    // As the host app starts: in its sandbox, its classes registered, then the library.
    foundation::enterAppSandbox();
    bench::registerHostClasses();
    installQueueHooks();
    benchmark::RunSpecifiedBenchmarks();
    long taken = takenOnceAt(peer, messagesSent);
    if (taken != messagesSent) {
      std::fprintf(stderr, "library_bench: %ld messages sent, the receiver took %ld\n", messagesSent, taken);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "library_bench: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
