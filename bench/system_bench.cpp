// The whole system, each part a process of its own, on a private bus that the benchmark
// starts and stops: the installed host app with the library injected, `pelquinctl listen`
// as the service, and for the baselines two bus_peer processes that send and take bare
// sd-bus messages of the announcement's size.
//
//   latency     a queue change written to the host (jump N) until the service has
//               printed its announcement, the artwork fetched at once; every change
//               makes a track never announced before the next one, its cover one of
//               kCovers distinct files, more than the host's fetcher keeps decoded.
//               Against a bare pipeline: asked on its standard input, a process reads
//               the same covers in the same turn, decodes each, encodes it again as the
//               library does and sends it as one message, until a receiving process has
//               printed it. The two take turns, kBareBlock bare samples after every
//               kSystemBlock changes, so that both see the same load on a shared
//               machine while each runs warm. Medians and 99th percentiles.
//   throughput  a capacity: N host apps, each changing its queue as soon as the service
//               has printed its previous announcement, so every announcement is due (a
//               change made while the last one's artwork is still being fetched would
//               supersede it); against N bare senders, each sending its next message
//               once the receiver has printed its previous one. One sender in lock-step
//               measures a round trip, not what the system sustains, so N takes each
//               of the counts given (the same for both sides, tried in turn) and each
//               side's best rate counts. Nothing may be lost in any try.
//               Every count is tried `--repeats` times. What the service printed is
//               checked: each stream's titles in their order, and the SHA-256 of each
//               announcement's artwork against its cover's; the bare receiver's digests
//               against the bare artwork.
//   memory      the host's and the service's resident sizes after a warm-up, and again
//               after the queue changes that the latency samples come from.
//   queue       two hosts at once, one with 4 tracks and one with 100,000, making the
//               same changes in turns of kQueueBlock: latency as above, and the host's
//               processor time per change (/proc/PID/stat).
//
//   system_bench STAGING_ROOT [--changes N] [--warmup N] [--messages N] [--streams N,N,...]
//                [--repeats N] [--queue-changes N]
//
// Prints one JSON object a line, for bench/run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bench/bare_bus.h"
#include "bench/natural_image.h"
#include "platform/uikit/image.h"
#include "tests/support/child_process.h"
#include "tests/support/environment.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_dir.h"

namespace {

using pelquin::test::ChildProcess;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kApp = "com.google.PlayMusic";
constexpr const char* kService = PELQUIN_SERVICE_ID;
constexpr auto kPatience = std::chrono::seconds(10);
constexpr long kSystemBlock = 1000, kBareBlock = 200, kBareWarmup = 10;
constexpr std::size_t kCovers = 1000;  // distinct covers, against the fetcher's 16 kept
constexpr long kShortQueue = 4, kLongQueue = 100000, kQueueBlock = 100;

struct Options {
  fs::path root;
  long changes = 100000;
  long warmup = 2000;
  long messages = 20000;  // throughput: announcements, and bare messages, per try
  std::vector<std::size_t> streams = {2, 4, 8, 16, 32, 48};  // throughput: the sender counts tried
  long repeats = 2;                                          // throughput: tries per count
  long queueChanges = 8000;                                  // queue: changes per host
};

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Spread {
  double median, p99;
};

Spread spreadOf(std::vector<double> samples) {
  if (samples.empty()) fail("no samples");
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
  };
  return {at(0.5), at(0.99)};
}

std::string readLine(ChildProcess& child, const char* who) {
  auto line = child.readLine(kPatience);
  if (!line) fail(std::string(who) + " printed nothing in time");
  return *line;
}

// What the service printed for one next-track message.
struct Announcement {
  std::string title, subtitle;
  std::size_t artworkBytes = 0;
};

std::string quotedAfter(const std::string& line, const std::string& key) {
  auto at = line.find(key + "=\"");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return line.substr(at, line.find('"', at) - at);
}

// `org.pelquin.service/nextTrack app=… title="…" subtitle="…" artwork=60x60 PNG (N bytes)`
Announcement announcementIn(const std::string& line) {
  if (line.find("/nextTrack ") == std::string::npos || line.find("artwork=60x60 PNG (") == std::string::npos)
    fail("not an announcement with 60x60 artwork: " + line);
  Announcement a{quotedAfter(line, "title"), quotedAfter(line, "subtitle"), 0};
  a.artworkBytes = std::strtoul(line.c_str() + line.find("PNG (") + 5, nullptr, 10);
  return a;
}

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  fail("no VmRSS for the host");
}

// Until `name` has an owner (`owned`) or none.
void waitForOwner(const std::string& name, bool owned = true) {
  bench::bare::Bus bus = bench::bare::openBus();
  if (!bus) fail("no bus");
  for (auto until = Clock::now() + kPatience; Clock::now() < until;) {
    if (bench::bare::hasOwner(bus.get(), name) == int(owned)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  fail(owned ? "nobody took " + name : name + " was not given up");
}

// The covers, cover<k>.png; what the library sends of each (the encode of its decoded
// pixels, the same bytes) by digest and size.
struct Covers {
  std::vector<fs::path> files;
  std::vector<std::string> digests;
  std::vector<std::size_t> bytes;
};

Covers writeCovers(const fs::path& dir, std::size_t count) {
  Covers covers;
  for (std::size_t k = 0; k < count; ++k) {
    auto seed = bench::kArtworkSeed + static_cast<unsigned>(k);
    objc::Ref<UIImage> image = UIImage::make(bench::kArtworkSide, bench::kArtworkSide,
                                             bench::naturalImage(bench::kArtworkSide, seed));
    objc::Ref<NSData> png = UIImagePNGRepresentation(image);
    fs::path file = dir / ("cover" + std::to_string(k) + ".png");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->bytes().data()),
               static_cast<std::streamsize>(png->length()));
    covers.files.push_back(file);
    covers.digests.push_back(bench::bare::sha256Hex(png->bytes()));
    covers.bytes.push_back(png->length());
  }
  return covers;
}

// Track i of every queue: its title after the queue's prefix, its cover.
std::string titleOf(long i) { return "Track " + std::to_string(i); }
std::size_t coverOf(long i, std::size_t covers) { return static_cast<std::size_t>(i) % covers; }

// A queue of `count` tracks, each of its own title and album artist, track i's cover
// cover<i mod covers>, fetched at once; each title starts with `prefix`, which tells the
// streams apart.
fs::path writeQueue(const fs::path& dir, const std::string& prefix, long count, std::size_t covers) {
  std::string json = "{\"current\": 0, \"tracks\": [";
  for (long i = 0; i < count; ++i)
    json += std::string(i ? ",\n" : "") + "{\"id\": \"t" + std::to_string(i) + "\", \"title\": \"" + prefix +
            titleOf(i) + "\", \"albumArtist\": \"Artist " + std::to_string(i) + "\", \"artwork\": \"cover" +
            std::to_string(coverOf(i, covers)) + ".png\", \"fetchDelayMs\": 0}";
  fs::path file = dir / ("queue" + prefix + std::to_string(count) + ".json");
  std::ofstream(file) << json << "]}\n";
  return file;
}

// A bus_peer once it is ready; its unique name on the bus, when it says one, in `name`.
std::unique_ptr<ChildProcess> startPeer(std::vector<std::string> args, std::string* name = nullptr) {
  args.insert(args.begin(), PELQUIN_BUS_PEER);
  auto peer = std::make_unique<ChildProcess>(std::move(args));
  std::string ready = readLine(*peer, "bus_peer");
  if (ready.rfind("ready", 0) != 0) fail("bus_peer did not start");
  if (name) *name = ready.substr(ready.find(' ') + 1);
  return peer;
}

// The bare pipeline's latency: the next cover (in turn, as the system's changes take
// them) read, decoded, encoded and sent as one message, asked of the pipeline, until the
// receiver has printed it.
class BareLatency {
public:
  BareLatency(const Announcement& message, const Covers& covers)
      : receiver_(startPeer({"receive", "org.pelquin.bench.Echo", "1"})),
        sender_(startPipeline(message, covers)) {}

  double sample() {
    auto start = Clock::now();
    sender_->writeLine("one");
    readLine(*receiver_, "the bare receiver");
    double took = microseconds(Clock::now() - start);
    if (readLine(*sender_, "the bare pipeline") != "sent") fail("a bare send failed");
    return took;
  }

private:
  static std::unique_ptr<ChildProcess> startPipeline(const Announcement& message, const Covers& covers) {
    std::vector<std::string> args = {"pipeline", "org.pelquin.bench.Echo", kApp, message.title,
                                     message.subtitle};
    for (const fs::path& file : covers.files) args.push_back(file.string());
    return startPeer(std::move(args));
  }

  std::unique_ptr<ChildProcess> receiver_, sender_;
};

// The best rate over the sender counts, each count tried on both sides alike; what was
// lost or arrived wrong is summed over every try.
struct Capacity {
  double perSecond = 0;
  std::size_t streams = 0;
  long lost = 0, wrong = 0;
  std::vector<std::vector<double>> perCount;  // by count, each try's rate

  void add(std::size_t index, std::size_t count, double rate, long lostNow, long wrongNow) {
    if (perCount.size() <= index) perCount.resize(index + 1);
    perCount[index].push_back(rate);
    lost += lostNow;
    wrong += wrongNow;
    if (rate > perSecond) perSecond = rate, streams = count;
  }
};

struct QueueFigures {
  std::vector<double> shortUs, longUs;
  double shortCpuUs = 0, longCpuUs = 0;
};

struct Figures {
  Announcement message;
  std::vector<double> latencyUs, bareLatencyUs;
  long hostBefore = 0, hostAfter = 0, serviceBefore = 0, serviceAfter = 0;
  QueueFigures queue;
  Capacity system, bare;
};

// The current track alternates between tracks 1 and 0, so the next one between tracks 2
// and 1. `changes` counts the changes made.
const char* nextChange(long& changes) { return changes++ % 2 ? "jump 0" : "jump 1"; }
long nextTrackAfter(long changesBefore) { return changesBefore % 2 ? 1 : 2; }

// Without the MPRIS player: the rows measure the library's road, not the stand-in's
// desktop face (docs/performance.md gives a run with it too).
std::unique_ptr<ChildProcess> startHost(const Options& options, const fs::path& queue) {
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{(options.root / "Applications/PlayMusic.app/PlayMusic").string(), "--queue",
                               queue.string(), "--no-mpris"});
}

// A service once it owns its name, after the one before it has gone.
std::unique_ptr<ChildProcess> startService(const Options& options, bool json) {
  waitForOwner(kService, false);
  std::vector<std::string> args = {(options.root / "usr/bin/pelquinctl").string(), "listen"};
  if (json) args.push_back("--json");
  auto service = std::make_unique<ChildProcess>(std::move(args));
  waitForOwner(kService);
  return service;
}

// The host's processor time so far, user and system, in microseconds.
double processorUs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));  // after the command's name
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());  // utime, stime
  return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One queue change (`command`), timed until the service has printed its announcement,
// which must be of `title` with artwork of `bytes` bytes.
double change(ChildProcess& host, ChildProcess& service, const std::string& command, const std::string& title,
              std::size_t bytes) {
  auto start = Clock::now();
  host.writeLine(command);
  Announcement a = announcementIn(readLine(service, "the service"));
  double took = microseconds(Clock::now() - start);
  if (a.title != title || a.artworkBytes != bytes)
    fail("announced " + a.title + " with " + std::to_string(a.artworkBytes) + " artwork bytes, not " + title +
         " with " + std::to_string(bytes));
  if (readLine(host, "the host") != "ok") fail("the host refused a jump");
  return took;
}

// The stream whose queue file gave `title` its prefix ("S<k> ").
std::size_t streamOf(const std::string& title, std::size_t streams) {
  if (title.size() < 3 || title[0] != 'S') fail("an announcement of no stream: " + title);
  std::size_t k = std::strtoul(title.c_str() + 1, nullptr, 10);
  if (k >= streams) fail("an announcement of no stream: " + title);
  return k;
}

// Drives `streams` closed-loop senders until `messages` have been taken: each is asked
// for its next as soon as its last was taken. `ask(k)` asks sender k; `taken()` waits
// for the next one taken and says whose it was (nothing when none came in time).
// Messages per second; `lost` counts those asked for and never taken.
template <class Ask, class Taken>
double closedLoop(long messages, std::size_t streams, Ask ask, Taken taken, long& lost) {
  long issued = 0, printed = 0;
  auto start = Clock::now();
  for (std::size_t k = 0; k < streams && issued < messages; ++k, ++issued) ask(k);
  while (printed < messages) {
    std::optional<std::size_t> k = taken();
    if (!k) break;
    ++printed;
    if (issued < messages) {
      ask(*k);
      ++issued;
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  lost = issued - printed;
  return static_cast<double>(printed) / seconds;
}

// What the service printed of one next-track message with --json: its title and its
// artwork's digest; nothing for any other message.
struct Printed {
  std::string title, sha256;
};
std::optional<Printed> printedIn(const std::string& line) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.contains("userInfo") || !j["userInfo"].contains("metadata")) return std::nullopt;
  const auto& metadata = j["userInfo"]["metadata"];
  Printed p;
  if (metadata.contains("title") && metadata["title"].is_string()) p.title = metadata["title"];
  if (metadata.contains("artwork") && metadata["artwork"].contains("sha256"))
    p.sha256 = metadata["artwork"]["sha256"];
  return p;
}

// Announcements per second from `streams` hosts, each changing its queue once its last
// announcement was printed; every announcement's title and artwork checked, those that
// differ from what the change made counted in `wrong`.
double systemThroughput(const Options& options, const fs::path& dir, const Covers& covers,
                        ChildProcess& service, std::size_t streams, long& lost, long& wrong) {
  std::vector<std::unique_ptr<ChildProcess>> hosts;
  std::vector<std::string> prefixes;
  for (std::size_t k = 0; k < streams; ++k) {
    std::string prefix = "S";  // appended: GCC 12 at -O3 misreads "S" + string as an overlapping copy
    prefix.append(std::to_string(k)).append(" ");
    prefixes.push_back(prefix);
    hosts.push_back(startHost(options, writeQueue(dir, prefix, kShortQueue, covers.files.size())));
  }
  for (std::size_t i = 0; i < 2 * streams; ++i)
    readLine(service, "the service");  // registrations, first announcements
  std::vector<long> changes(streams, 0), expected(streams, 0);
  wrong = 0;
  double perSecond = closedLoop(
      options.messages, streams,
      [&](std::size_t k) {
        expected[k] = nextTrackAfter(changes[k]);
        hosts[k]->writeLine(nextChange(changes[k]));
      },
      [&]() -> std::optional<std::size_t> {
        auto line = service.readLine(kPatience);
        if (!line) return std::nullopt;
        std::optional<Printed> printed = printedIn(*line);
        if (!printed) fail("not a next-track message: " + *line);
        std::size_t k = streamOf(printed->title, streams);
        long track = expected[k];
        wrong += printed->title != prefixes[k] + titleOf(track) ||
                 printed->sha256 != covers.digests[coverOf(track, covers.files.size())];
        if (readLine(*hosts[k], "a host") != "ok") fail("a host refused a jump");
        return k;
      },
      lost);
  for (auto& host : hosts) host->writeLine("quit");
  for (auto& host : hosts) host->wait();
  return perSecond;
}

// Bare messages per second from `streams` senders, each sending its next once the
// receiver has printed its last; those whose artwork's digest differs counted in `wrong`.
double bareThroughput(const Options& options, const Announcement& message, std::size_t streams, long& lost,
                      long& wrong) {
  auto receiver = startPeer({"receive", "org.pelquin.bench.Streams", "1", "digest"});
  std::vector<std::unique_ptr<ChildProcess>> senders;
  std::vector<std::string> names(streams);
  for (std::size_t k = 0; k < streams; ++k)
    senders.push_back(startPeer({"send", "org.pelquin.bench.Streams", kApp, message.title, message.subtitle,
                                 std::to_string(message.artworkBytes)},
                                &names[k]));
  const std::string digest = bench::bare::sha256Hex(bench::bare::artworkOf(message.artworkBytes));
  wrong = 0;
  return closedLoop(
      options.messages, streams, [&](std::size_t k) { senders[k]->writeLine("one"); },
      [&]() -> std::optional<std::size_t> {
        auto line = receiver->readLine(kPatience);
        if (!line) return std::nullopt;
        std::size_t space = line->rfind(' ');
        wrong += line->substr(space + 1) != digest;
        std::string sender = line->substr(0, space);
        auto k = static_cast<std::size_t>(
            std::find(names.begin(), names.end(), sender.substr(sender.rfind(' ') + 1)) - names.begin());
        if (k == streams) fail("a message from no sender: " + *line);
        if (readLine(*senders[k], "a bare sender") != "sent") fail("a bare send failed");
        return k;
      },
      lost);
}

// Rows 6 and 8: a new track and a cover not kept decoded on every change.
void latencyAndMemory(const Options& options, const fs::path& dir, const Covers& covers, Figures& figures) {
  auto service = startService(options, false);
  long tracks = options.warmup + options.changes + 2;
  auto host = startHost(options, writeQueue(dir, "", tracks, covers.files.size()));
  if (readLine(*service, "the service").find("/registerApp ") == std::string::npos)
    fail("the host did not register");
  figures.message = announcementIn(readLine(*service, "the service"));
  BareLatency bare(figures.message, covers);
  long current = 0;
  auto next = [&] {
    ++current;
    return change(*host, *service, "jump " + std::to_string(current), titleOf(current + 1),
                  covers.bytes[coverOf(current + 1, covers.files.size())]);
  };
  for (long i = 0; i < options.warmup; ++i) next();
  figures.hostBefore = residentKiB(host->pid());
  figures.serviceBefore = residentKiB(service->pid());
  figures.latencyUs.reserve(static_cast<std::size_t>(options.changes));
  for (long i = 0; i < options.changes; ++i) {
    figures.latencyUs.push_back(next());
    if ((i + 1) % kSystemBlock != 0 && i + 1 != options.changes) continue;
    for (long j = 0; j < kBareWarmup + kBareBlock; ++j) {
      double took = bare.sample();
      if (j >= kBareWarmup) figures.bareLatencyUs.push_back(took);
    }
  }
  figures.hostAfter = residentKiB(host->pid());
  figures.serviceAfter = residentKiB(service->pid());
  host->writeLine("quit");
  host->wait();
}

// Row 9: the same changes on a queue of 4 tracks and on one of 100,000, in turns.
QueueFigures queueLength(const Options& options, const fs::path& dir, const Covers& covers) {
  auto service = startService(options, false);
  struct Side {
    std::unique_ptr<ChildProcess> host;
    std::string prefix;
    long changes = 0;
    double cpuStart = 0;
    std::vector<double>* samples;
  };
  QueueFigures figures;
  Side sides[2] = {{nullptr, "Q4 ", 0, 0, &figures.shortUs}, {nullptr, "Q100000 ", 0, 0, &figures.longUs}};
  long lengths[2] = {kShortQueue, kLongQueue};
  for (int s = 0; s < 2; ++s) {
    sides[s].host = startHost(options, writeQueue(dir, sides[s].prefix, lengths[s], covers.files.size()));
    if (readLine(*service, "the service").find("/registerApp ") == std::string::npos)
      fail("a host did not register");
    readLine(*service, "the service");
  }
  auto block = [&](Side& side, bool keep) {
    for (long i = 0; i < kQueueBlock; ++i) {
      long track = nextTrackAfter(side.changes);
      double took = change(*side.host, *service, nextChange(side.changes), side.prefix + titleOf(track),
                           covers.bytes[coverOf(track, covers.files.size())]);
      if (keep) side.samples->push_back(took);
    }
  };
  for (Side& side : sides) block(side, false);  // warm-up
  for (Side& side : sides) side.cpuStart = processorUs(side.host->pid());
  for (long done = 0; done < options.queueChanges; done += kQueueBlock)
    for (Side& side : sides) block(side, true);
  double per[2];
  for (int s = 0; s < 2; ++s)
    per[s] = (processorUs(sides[s].host->pid()) - sides[s].cpuStart) /
             static_cast<double>(sides[s].samples->size());
  figures.shortCpuUs = per[0];
  figures.longCpuUs = per[1];
  for (Side& side : sides) side.host->writeLine("quit");
  for (Side& side : sides) side.host->wait();
  return figures;
}

Figures run(const Options& options, const fs::path& dir) {
  Figures figures;
  Covers covers = writeCovers(dir, kCovers);
  latencyAndMemory(options, dir, covers, figures);
  figures.queue = queueLength(options, dir, covers);
  // Alternating per count, so both sides meet the same drift in the machine's load.
  auto service = startService(options, true);
  for (long r = 0; r < options.repeats; ++r)
    for (std::size_t i = 0; i < options.streams.size(); ++i) {
      std::size_t count = options.streams[i];
      long lost = 0, wrong = 0;
      double rate = systemThroughput(options, dir, covers, *service, count, lost, wrong);
      figures.system.add(i, count, rate, lost, wrong);
      rate = bareThroughput(options, figures.message, count, lost, wrong);
      figures.bare.add(i, count, rate, lost, wrong);
    }
  return figures;
}

// "1,2,4": sender counts from 1 to 64.
std::vector<std::size_t> parseCounts(const std::string& text) {
  std::vector<std::size_t> counts;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t comma = std::min(text.find(',', at), text.size());
    long count = std::atol(text.substr(at, comma - at).c_str());
    if (count < 1 || count > 64) fail("system_bench: --streams needs counts from 1 to 64, not " + text);
    counts.push_back(static_cast<std::size_t>(count));
    at = comma + 1;
  }
  return counts;
}

Options parseOptions(int argc, char** argv) {
  if (argc < 2)
    fail(
        "usage: system_bench STAGING_ROOT [--changes N] [--warmup N] [--messages N] [--streams N,N,...] "
        "[--repeats N] [--queue-changes N]");
  Options options{argv[1]};
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--streams") {
      options.streams = parseCounts(argv[i + 1]);
      continue;
    }
    long value = std::atol(argv[i + 1]);
    if (value < 1) fail("system_bench: " + std::string(flag) + " needs a number above 0");
    if (flag == "--changes")
      options.changes = value;
    else if (flag == "--warmup")
      options.warmup = value;
    else if (flag == "--messages")
      options.messages = value;
    else if (flag == "--repeats")
      options.repeats = value;
    else if (flag == "--queue-changes")
      options.queueChanges = value;
    else
      fail("system_bench: unknown option " + std::string(flag));
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options = parseOptions(argc, argv);
    pelquin::test::TempDir work;
    fs::create_directories(fs::path(work.path()) / "home");
    pelquin::test::ScopedEnv home("HOME", work.file("home"));  // no settings file: the app is enabled
    pelquin::test::PrivateBus bus;

    Figures figures = run(options, work.path());
    using nlohmann::json;
    Spread ours = spreadOf(figures.latencyUs), theirs = spreadOf(figures.bareLatencyUs);
    std::puts(json{{"measure", "latency"},
                   {"system_median_us", ours.median},
                   {"system_p99_us", ours.p99},
                   {"bare_median_us", theirs.median},
                   {"bare_p99_us", theirs.p99},
                   {"system_samples", figures.latencyUs.size()},
                   {"bare_samples", figures.bareLatencyUs.size()},
                   {"message_artwork_bytes", figures.message.artworkBytes},
                   {"covers", kCovers}}
                  .dump()
                  .c_str());
    std::puts(json{{"measure", "throughput"},
                   {"system_per_s", figures.system.perSecond},
                   {"bare_per_s", figures.bare.perSecond},
                   {"system_streams", figures.system.streams},
                   {"bare_streams", figures.bare.streams},
                   {"system_lost", figures.system.lost},
                   {"bare_lost", figures.bare.lost},
                   {"system_wrong", figures.system.wrong},
                   {"bare_wrong", figures.bare.wrong},
                   {"messages", options.messages},
                   {"streams_tried", options.streams},
                   {"repeats", options.repeats},
                   {"system_per_s_tried", figures.system.perCount},
                   {"bare_per_s_tried", figures.bare.perCount}}
                  .dump()
                  .c_str());
    std::puts(json{{"measure", "memory"},
                   {"host_before_kib", figures.hostBefore},
                   {"host_after_kib", figures.hostAfter},
                   {"service_before_kib", figures.serviceBefore},
                   {"service_after_kib", figures.serviceAfter},
                   {"changes", options.changes},
                   {"warmup", options.warmup}}
                  .dump()
                  .c_str());
    Spread shortQueue = spreadOf(figures.queue.shortUs), longQueue = spreadOf(figures.queue.longUs);
    std::puts(json{{"measure", "queue"},
                   {"short_tracks", kShortQueue},
                   {"long_tracks", kLongQueue},
                   {"short_median_us", shortQueue.median},
                   {"long_median_us", longQueue.median},
                   {"short_p99_us", shortQueue.p99},
                   {"long_p99_us", longQueue.p99},
                   {"short_cpu_us", figures.queue.shortCpuUs},
                   {"long_cpu_us", figures.queue.longCpuUs},
                   {"changes", figures.queue.shortUs.size()}}
                  .dump()
                  .c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "system_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
