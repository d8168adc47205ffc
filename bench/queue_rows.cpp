#include "bench/queue_rows.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>

#include "bench/bare_bus.h"
#include "platform/corefoundation/notification_center.h"

namespace bench {

namespace {

using namespace system;

constexpr long kQueueBlock = 100;
// With the MPRIS player on, the short queue is longer than the player's window (the
// current track and the 20 after it), so that a change sends the same signals on both
// sides: a removal in the middle, or an append, falls past the window's end on each.
constexpr long kShortMprisQueue = 50;
constexpr long kAppendedFrom = 1000000;  // the numbers of appended tracks, apart from the loaded ones
constexpr const char* kSkipNotification = PELQUIN_SERVICE_ID "/skipNext/com.google.PlayMusic";
constexpr const char* kCountQuery = "jump 999999999";  // refused, naming the queue's length

// One host and what its queue holds, by track number, as the changes made it.
struct Side {
  std::unique_ptr<ChildProcess> host;
  std::string prefix;
  std::vector<long> queue;
  long current = 0, jumps = 0, appended = kAppendedFrom;
};

struct Sample {
  double us, cpuUs;
};

// A block's median latency and mean processor time.
struct BlockFigure {
  double us, cpuUs;
};
BlockFigure figureOf(const std::vector<Sample>& block) {
  std::vector<double> times;
  double cpu = 0;
  for (const Sample& s : block) times.push_back(s.us), cpu += s.cpuUs;
  return {spreadOf(times).median, cpu / static_cast<double>(block.size())};
}

// Per kind and side, one figure per block, and the same block's no-op round trip on the
// same host: where the driving thread and the host land sets a regime (a round trip of
// about 10 or about 40 us) that moves every figure of the block alike.
struct Figures {
  std::vector<double> us, cpuUs, noopUs, noopCpuUs;
  void addBlock(const std::vector<Sample>& block, const std::vector<Sample>& noops) {
    if (block.empty() || noops.empty()) return;
    BlockFigure change = figureOf(block), noop = figureOf(noops);
    us.push_back(change.us);
    cpuUs.push_back(change.cpuUs);
    noopUs.push_back(noop.us);
    noopCpuUs.push_back(noop.cpuUs);
  }
};

struct Phase {
  ChildProcess& service;
  const Covers& covers;
  Patience patience;
};

template <class Work>
Sample measured(Side& side, Work work) {
  double cpu = processorUs(side.host->pid());
  auto start = Clock::now();
  work();
  double took = microseconds(Clock::now() - start);
  return {took, processorUs(side.host->pid()) - cpu};
}

void expectOk(Side& side, Phase& phase, const std::string& command) {
  side.host->writeLine(command);
  std::string answer = readLine(*side.host, "a host", phase.patience);
  if (answer != "ok") fail("the host answered \"" + answer + "\" to " + command.substr(0, 40));
}

Sample jump(Side& side, Phase& phase) {
  const char* command = nextChange(side.jumps);
  side.current = std::string_view(command) == "jump 1" ? 1 : 0;
  long next = side.queue[static_cast<std::size_t>(side.current + 1)];
  std::size_t bytes = phase.covers.bytes[coverOf(next, phase.covers.files.size())];
  return measured(side, [&] {
    change(*side.host, phase.service, command, side.prefix + titleOf(next), bytes, phase.patience);
  });
}

Sample append(Side& side, Phase& phase) {
  long track = side.appended++;
  side.queue.push_back(track);
  return measured(side, [&] {
    expectOk(side, phase, "append " + trackJson(side.prefix, track, phase.covers.files.size()));
  });
}

// Past the next track, in the middle of a long queue: the next track stays.
Sample remove(Side& side, Phase& phase) {
  std::size_t index = std::max<std::size_t>(3, side.queue.size() / 2);
  side.queue.erase(side.queue.begin() + static_cast<std::ptrdiff_t>(index));
  return measured(side, [&] { expectOk(side, phase, "remove " + std::to_string(index)); });
}

// The queue's length as the host tells it, asked with ask() and read with read().
void askLength(Side& side) { side.host->writeLine(kCountQuery); }
std::size_t readLength(Side& side, Phase& phase) {
  std::string answer = readLine(*side.host, "a host", phase.patience);
  auto at = answer.find("the queue has ");
  if (at == std::string::npos) fail("the host did not say its queue's length: " + answer);
  return std::strtoul(answer.c_str() + at + 14, nullptr, 10);
}

// A command that changes nothing, answered at once by the main loop: the round trip that
// every change's figure carries. Each is asked just before a change of the same host and
// just after the other host's, so that what the host's own last change left running (a
// jump's fetch and send finishing on the same processor) has had that long to end.
Sample noop(Side& side, Phase& phase) {
  return measured(side, [&] {
    askLength(side);
    if (readLength(side, phase) != side.queue.size()) fail("a host's queue is not as long as it should be");
  });
}

// The host answers an await with the moment its queue was seen to hold that many tracks.
Clock::time_point awaited(Side& side, Phase& phase) {
  std::string answer = readLine(*side.host, "a host", phase.patience);
  if (answer.rfind("ok ", 0) != 0) fail("the host answered \"" + answer + "\" to an await");
  return Clock::time_point(std::chrono::nanoseconds(std::strtoll(answer.c_str() + 3, nullptr, 10)));
}

void postSkip(sd_bus* bus) {
  if (sd_bus_emit_signal(bus, corefoundation::darwin::kPath, corefoundation::darwin::kInterface,
                         corefoundation::darwin::kSignal, "s", kSkipNotification) < 0 ||
      sd_bus_flush(bus) < 0)
    fail("cannot post the skip");
}

// After a skip, an append that gives the queue its length back. The host reports the
// change, and the library announces the next track that the skip made.
void restoreLength(Side& side, Phase& phase) {
  long track = side.appended++;
  side.queue.push_back(track);
  long next = side.queue[static_cast<std::size_t>(side.current + 1)];
  change(*side.host, phase.service, "append " + trackJson(side.prefix, track, phase.covers.files.size()),
         side.prefix + titleOf(next), phase.covers.bytes[coverOf(next, phase.covers.files.size())],
         phase.patience);
}

// The library's skip reaches both hosts (they are the same app): each is timed until it
// has seen its queue one shorter, by its own await, so neither side's figure holds the
// time of reading the other's answer. The question before the await is a barrier: once
// it is answered, the await behind it is read too (an await that found the skip done
// already would answer with its own, later moment: a larger figure, never a smaller
// one). Then an append gives each its length back, timed too: `skips` has the skip
// alone, `skipsAppended` the skip and that append together.
void skipBoth(Side (&sides)[2], Phase& phase, sd_bus* bus, Figures (&skips)[2], Figures (&skipsAppended)[2]) {
  std::vector<Sample> alone[2], appended[2], noops[2];
  for (long i = 0; i < kQueueBlock / 2; ++i) {
    for (int s = 0; s < 2; ++s) noops[s].push_back(noop(sides[s], phase));
    double cpu[2];
    for (int s = 0; s < 2; ++s) {
      cpu[s] = processorUs(sides[s].host->pid());
      askLength(sides[s]);
      sides[s].host->writeLine("await " + std::to_string(sides[s].queue.size() - 1));
    }
    for (Side& side : sides)
      if (readLength(side, phase) != side.queue.size()) fail("a host's queue is not as long as it should be");
    auto start = Clock::now();
    postSkip(bus);
    for (int s = 0; s < 2; ++s) {
      double took = microseconds(awaited(sides[s], phase) - start);
      alone[s].push_back({took, processorUs(sides[s].host->pid()) - cpu[s]});
    }
    for (int s = 0; s < 2; ++s) {
      Side& side = sides[s];
      side.queue.erase(side.queue.begin() + side.current + 1);
      Sample restored = measured(side, [&] { restoreLength(side, phase); });
      appended[s].push_back({alone[s].back().us + restored.us, alone[s].back().cpuUs + restored.cpuUs});
    }
  }
  for (int s = 0; s < 2; ++s) {
    skips[s].addBlock(alone[s], noops[s]);
    skipsAppended[s].addBlock(appended[s], noops[s]);
  }
}

// The two sides take turns change by change, so that whatever else the machine does
// meanwhile falls on both alike.
// A no-op comes before each change on the same host.
template <class Change>
void block(Side (&sides)[2], Phase& phase, Change change, Figures (&figures)[2]) {
  std::vector<Sample> samples[2], noops[2];
  for (long i = 0; i < kQueueBlock; ++i)
    for (int s = 0; s < 2; ++s) {
      noops[s].push_back(noop(sides[s], phase));
      samples[s].push_back(change(sides[s], phase));
    }
  for (int s = 0; s < 2; ++s) figures[s].addBlock(samples[s], noops[s]);
}

// Appends and removals in turn, so that the length stays, each after a no-op; the sides
// take turns too.
void appendsAndRemovals(Side (&sides)[2], Phase& phase, Figures (&appends)[2], Figures (&removals)[2]) {
  std::vector<Sample> added[2], removed[2], noops[2];
  for (long i = 0; i < kQueueBlock / 2; ++i) {
    for (int s = 0; s < 2; ++s) {
      noops[s].push_back(noop(sides[s], phase));
      added[s].push_back(append(sides[s], phase));
    }
    for (int s = 0; s < 2; ++s) {
      noops[s].push_back(noop(sides[s], phase));
      removed[s].push_back(remove(sides[s], phase));
    }
  }
  for (int s = 0; s < 2; ++s) {
    appends[s].addBlock(added[s], noops[s]);
    removals[s].addBlock(removed[s], noops[s]);
  }
}

// Which processor a host lands on weighs as much here as the queue's length: so each
// host keeps to one processor, a different one from the other host's (the benchmark, the
// service and the daemon may still run there), the two swapped every round so that both
// sides get both alike; a host's threads then also wake each other without an interrupt
// to another core. Nothing is moved when fewer than two processors are allowed.
void placeHosts(Side (&sides)[2], const std::vector<int>& cpus, long round) {
  if (cpus.size() < 2) return;
  const int a = cpus[cpus.size() - 1], b = cpus[cpus.size() - 2];
  const bool swapped = round % 2 != 0;
  pinToProcessor(sides[0].host->pid(), swapped ? b : a);
  pinToProcessor(sides[1].host->pid(), swapped ? a : b);
}

Side startSide(const Options& options, const fs::path& dir, const Covers& covers, Phase& phase, long length,
               const char* prefix, bool mpris) {
  Side side;
  side.prefix = prefix;
  side.host = startHost(options, writeQueue(dir, side.prefix, length, covers.files.size()), mpris);
  side.queue.resize(static_cast<std::size_t>(length));
  std::iota(side.queue.begin(), side.queue.end(), 0L);
  if (readLine(phase.service, "the service", phase.patience).find("/registerApp ") == std::string::npos)
    fail("a host did not register");
  readLine(phase.service, "the service", phase.patience);  // the first announcement
  return side;
}

nlohmann::json figuresJson(const Figures (&f)[2]) {
  return {{"short_block_us", f[0].us},
          {"long_block_us", f[1].us},
          {"short_block_cpu_us", f[0].cpuUs},
          {"long_block_cpu_us", f[1].cpuUs},
          {"short_block_noop_us", f[0].noopUs},
          {"long_block_noop_us", f[1].noopUs},
          {"short_block_noop_cpu_us", f[0].noopCpuUs},
          {"long_block_noop_cpu_us", f[1].noopCpuUs}};
}

}  // namespace

nlohmann::json queueRow(const Options& options, const fs::path& dir, const Covers& covers, bool mpris) {
  auto service = startService(options, false);
  Phase phase{*service, covers, {}};
  const long shortQueue = mpris ? kShortMprisQueue : kShortQueue;
  std::string shortPrefix = "Q";  // appended: GCC 12 at -O3 misreads "Q" + string as an overlapping copy
  shortPrefix.append(std::to_string(shortQueue)).append(mpris ? "m " : " ");
  Side sides[2] = {startSide(options, dir, covers, phase, shortQueue, shortPrefix.c_str(), mpris),
                   startSide(options, dir, covers, phase, kLongQueue, mpris ? "Q100000m " : "Q100000 ",
                             mpris)};
  bare::Bus bus = bare::openBus();
  if (!bus) fail("no bus");
  std::map<std::string, Figures[2]> kinds;
  const long rounds = std::max(10L, options.queueChanges / kQueueBlock);
  const std::vector<int> cpus = allowedProcessors();
  for (long round = -1; round < rounds; ++round) {  // round -1 warms up
    placeHosts(sides, cpus, round);
    Figures ignored[5][2];
    auto kept = [&](const char* kind, int warm) -> Figures(&)[2] {
      return round >= 0 ? kinds[kind] : ignored[warm];
    };
    block(sides, phase, jump, kept("jump", 0));
    appendsAndRemovals(sides, phase, kept("append", 1), kept("remove", 2));
    skipBoth(sides, phase, bus.get(), kept("skip", 3), kept("skip_append", 4));
  }
  for (Side& side : sides) side.host->writeLine("quit");
  for (Side& side : sides) side.host->wait();
  nlohmann::json byKind;
  for (const auto& [kind, figures] : kinds) byKind[kind] = figuresJson(figures);
  return {{"measure", "queue"},        {"mpris", mpris},   {"short_tracks", shortQueue},
          {"long_tracks", kLongQueue}, {"blocks", rounds}, {"kinds", byKind}};
}

}  // namespace bench
