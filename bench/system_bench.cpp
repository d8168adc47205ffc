// The whole system, each part a process of its own, on a private bus that the benchmark
// starts and stops: the installed host app with the library injected, `pelquinctl listen`
// as the service, and for the baselines two bus_peer processes that send and take bare
// sd-bus messages of the announcement's size.
//
//   latency     a queue change written to the host (jump N) until the service has
//               printed its announcement, the artwork fetched at once; against one bare
//               message, asked of the sending process on its standard input, until the
//               receiving one has printed it. The two take turns, kBareBlock bare
//               samples after every kSystemBlock changes, so that both see the same load
//               on a shared machine while each runs warm. Medians and 99th percentiles.
//   throughput  a capacity: N host apps, each changing its queue as soon as the service
//               has printed its previous announcement, so every announcement is due (a
//               change made while the last one's artwork is still being fetched would
//               supersede it); against N bare senders, each sending its next message
//               once the receiver has printed its previous one. One sender in lock-step
//               measures a round trip, not what the system sustains, so N takes each
//               of the counts given (the same for both sides, tried in turn) and each
//               side's best rate counts. Nothing may be lost in any try.
//   memory      the host's resident size after a warm-up, and again after the queue
//               changes that the latency samples come from.
//
//   system_bench STAGING_ROOT [--changes N] [--warmup N] [--messages N] [--streams N,N,...]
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
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

struct Options {
  fs::path root;
  long changes = 100000;
  long warmup = 2000;
  long messages = 20000;  // throughput: announcements, and bare messages, per try
  std::vector<std::size_t> streams = {2, 4, 8, 16, 32};  // throughput: the sender counts tried
};

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Spread {
  double median, p99;
};

Spread spreadOf(std::vector<double> samples) {
  if (samples.empty()) fail("no samples");
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))]; };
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

void waitForOwner(const std::string& name) {
  bench::bare::Bus bus = bench::bare::openBus();
  if (!bus) fail("no bus");
  for (auto until = Clock::now() + kPatience; Clock::now() < until;) {
    if (bench::bare::hasOwner(bus.get(), name) == 1) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  fail("nobody took " + name);
}

// The artwork file, shared by every queue.
fs::path writeArtwork(const fs::path& dir) {
  objc::Ref<UIImage> image = UIImage::make(bench::kArtworkSide, bench::kArtworkSide, bench::naturalImage());
  objc::Ref<NSData> png = UIImagePNGRepresentation(image);
  std::ofstream(dir / "cover.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->bytes().data()), static_cast<std::streamsize>(png->length()));
  return dir / "cover.png";
}

// A queue of four tracks with that artwork, fetched at once; each title starts with
// `prefix`, which tells the streams apart.
fs::path writeQueue(const fs::path& dir, const std::string& prefix) {
  const char* tracks[][2] = {
      {"Morning Static", "The Quiet Ones"}, {"Paper Lanterns", "Mira Solen"},
      {"Harbour Lights", "Anouk Verhoeven"}, {"Slow Weather", "Kestrel Park"}};
  std::string json = "{\"current\": 0, \"tracks\": [";
  for (int i = 0; i < 4; ++i)
    json += std::string(i ? ", " : "") + "{\"id\": \"t" + std::to_string(i) + "\", \"title\": \"" + prefix +
            tracks[i][0] + "\", \"albumArtist\": \"" + tracks[i][1] + "\", \"artwork\": \"cover.png\", \"fetchDelayMs\": 0}";
  fs::path file = dir / ("queue" + prefix + ".json");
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

// The bare baseline's latency: one message of the announcement's size, asked of the
// sender, until the receiver has printed it.
class BareLatency {
public:
  explicit BareLatency(const Announcement& message)
      : receiver_(startPeer({"receive", "org.pelquin.bench.Echo", "1"})),
        sender_(startPeer({"send", "org.pelquin.bench.Echo", kApp, message.title, message.subtitle,
                           std::to_string(message.artworkBytes)})) {}

  double sample() {
    auto start = Clock::now();
    sender_->writeLine("one");
    readLine(*receiver_, "the bare receiver");
    double took = microseconds(Clock::now() - start);
    if (readLine(*sender_, "the bare sender") != "sent") fail("a bare send failed");
    return took;
  }

private:
  std::unique_ptr<ChildProcess> receiver_, sender_;
};

// The best rate over the sender counts, each count tried on both sides alike; what was
// lost is summed over every try.
struct Capacity {
  double perSecond = 0;
  std::size_t streams = 0;
  long lost = 0;
  std::vector<double> perCount;

  void add(std::size_t count, double rate, long lostNow) {
    perCount.push_back(rate);
    lost += lostNow;
    if (rate > perSecond) perSecond = rate, streams = count;
  }
};

struct Figures {
  Announcement message;
  std::vector<double> latencyUs, bareLatencyUs;
  long residentBefore = 0, residentAfter = 0;
  Capacity system, bare;
};

// The current track alternates between tracks 1 and 0, so the next one between tracks 2
// and 1: every change makes a new next track. `changes` counts the changes made.
const char* nextChange(long& changes) { return changes++ % 2 ? "jump 0" : "jump 1"; }

std::unique_ptr<ChildProcess> startHost(const Options& options, const fs::path& queue) {
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{(options.root / "Applications/PlayMusic.app/PlayMusic").string(), "--queue", queue.string()});
}

// One queue change, timed until the service has printed its announcement.
double change(ChildProcess& host, ChildProcess& service, long& changes) {
  auto start = Clock::now();
  host.writeLine(nextChange(changes));
  announcementIn(readLine(service, "the service"));
  double took = microseconds(Clock::now() - start);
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

// Announcements per second from `streams` hosts, each changing its queue once its last
// announcement was printed.
double systemThroughput(const Options& options, const fs::path& dir, ChildProcess& service, std::size_t streams,
                        long& lost) {
  std::vector<std::unique_ptr<ChildProcess>> hosts;
  for (std::size_t k = 0; k < streams; ++k) {
    std::string prefix = "S";  // appended: GCC 12 at -O3 misreads "S" + string as an overlapping copy
    prefix.append(std::to_string(k)).append(" ");
    hosts.push_back(startHost(options, writeQueue(dir, prefix)));
  }
  for (std::size_t i = 0; i < 2 * streams; ++i) readLine(service, "the service");  // registrations, first announcements
  std::vector<long> changes(streams, 0);
  double perSecond = closedLoop(
      options.messages, streams, [&](std::size_t k) { hosts[k]->writeLine(nextChange(changes[k])); },
      [&]() -> std::optional<std::size_t> {
        auto line = service.readLine(kPatience);
        if (!line) return std::nullopt;
        std::size_t k = streamOf(announcementIn(*line).title, streams);
        if (readLine(*hosts[k], "a host") != "ok") fail("a host refused a jump");
        return k;
      },
      lost);
  for (auto& host : hosts) host->writeLine("quit");
  for (auto& host : hosts) host->wait();
  return perSecond;
}

// Bare messages per second from `streams` senders, each sending its next once the
// receiver has printed its last.
double bareThroughput(const Options& options, const Announcement& message, std::size_t streams, long& lost) {
  auto receiver = startPeer({"receive", "org.pelquin.bench.Streams", "1"});
  std::vector<std::unique_ptr<ChildProcess>> senders;
  std::vector<std::string> names(streams);
  for (std::size_t k = 0; k < streams; ++k)
    senders.push_back(startPeer({"send", "org.pelquin.bench.Streams", kApp, message.title, message.subtitle,
                                 std::to_string(message.artworkBytes)},
                                &names[k]));
  return closedLoop(
      options.messages, streams, [&](std::size_t k) { senders[k]->writeLine("one"); },
      [&]() -> std::optional<std::size_t> {
        auto line = receiver->readLine(kPatience);
        if (!line) return std::nullopt;
        auto k = static_cast<std::size_t>(
            std::find(names.begin(), names.end(), line->substr(line->rfind(' ') + 1)) - names.begin());
        if (k == streams) fail("a message from no sender: " + *line);
        if (readLine(*senders[k], "a bare sender") != "sent") fail("a bare send failed");
        return k;
      },
      lost);
}

Figures run(const Options& options, const fs::path& dir) {
  Figures figures;
  ChildProcess service({(options.root / "usr/bin/pelquinctl").string(), "listen"});
  waitForOwner(kService);
  {
    auto started = startHost(options, writeQueue(dir, ""));
    ChildProcess& host = *started;
    if (readLine(service, "the service").find("/registerApp ") == std::string::npos) fail("the host did not register");
    figures.message = announcementIn(readLine(service, "the service"));
    BareLatency bare(figures.message);
    long changes = 0;
    for (long i = 0; i < options.warmup; ++i) change(host, service, changes);
    figures.residentBefore = residentKiB(host.pid());
    figures.latencyUs.reserve(static_cast<std::size_t>(options.changes));
    for (long i = 0; i < options.changes; ++i) {
      figures.latencyUs.push_back(change(host, service, changes));
      if ((i + 1) % kSystemBlock != 0 && i + 1 != options.changes) continue;
      for (long j = 0; j < kBareWarmup + kBareBlock; ++j) {
        double took = bare.sample();
        if (j >= kBareWarmup) figures.bareLatencyUs.push_back(took);
      }
    }
    figures.residentAfter = residentKiB(host.pid());
    host.writeLine("quit");
    host.wait();
  }
  // Alternating per count, so both sides meet the same drift in the machine's load.
  for (std::size_t count : options.streams) {
    long lost = 0;
    double rate = systemThroughput(options, dir, service, count, lost);
    figures.system.add(count, rate, lost);
    rate = bareThroughput(options, figures.message, count, lost);
    figures.bare.add(count, rate, lost);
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
    fail("usage: system_bench STAGING_ROOT [--changes N] [--warmup N] [--messages N] [--streams N,N,...]");
  Options options{argv[1]};
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--streams") {
      options.streams = parseCounts(argv[i + 1]);
      continue;
    }
    long value = std::atol(argv[i + 1]);
    if (value < 1) fail("system_bench: " + std::string(flag) + " needs a number above 0");
    if (flag == "--changes") options.changes = value;
    else if (flag == "--warmup") options.warmup = value;
    else if (flag == "--messages") options.messages = value;
    else fail("system_bench: unknown option " + std::string(flag));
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
    writeArtwork(work.path());
    pelquin::test::PrivateBus bus;

    Figures figures = run(options, work.path());
    Spread ours = spreadOf(figures.latencyUs), theirs = spreadOf(figures.bareLatencyUs);
    std::printf("{\"measure\": \"latency\", \"system_median_us\": %.1f, \"system_p99_us\": %.1f, "
                "\"bare_median_us\": %.1f, \"bare_p99_us\": %.1f, \"system_samples\": %zu, \"bare_samples\": %zu, "
                "\"message_artwork_bytes\": %zu}\n",
                ours.median, ours.p99, theirs.median, theirs.p99, figures.latencyUs.size(),
                figures.bareLatencyUs.size(), figures.message.artworkBytes);
    auto list = [](const auto& values) {
      std::string text = "[";
      for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? ", " : "") + std::to_string(static_cast<long>(values[i]));
      return text + "]";
    };
    std::printf("{\"measure\": \"throughput\", \"system_per_s\": %.0f, \"bare_per_s\": %.0f, \"system_streams\": %zu, "
                "\"bare_streams\": %zu, \"system_lost\": %ld, \"bare_lost\": %ld, \"messages\": %ld, "
                "\"streams_tried\": %s, \"system_per_s_tried\": %s, \"bare_per_s_tried\": %s}\n",
                figures.system.perSecond, figures.bare.perSecond, figures.system.streams, figures.bare.streams,
                figures.system.lost, figures.bare.lost, options.messages, list(options.streams).c_str(),
                list(figures.system.perCount).c_str(), list(figures.bare.perCount).c_str());
    std::printf("{\"measure\": \"memory\", \"rss_before_kib\": %ld, \"rss_after_kib\": %ld, \"changes\": %ld, "
                "\"warmup\": %ld}\n",
                figures.residentBefore, figures.residentAfter, options.changes, options.warmup);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "system_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
