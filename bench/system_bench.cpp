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
//   throughput  kStreams host apps, each changing its queue as soon as the service has
//               printed its previous announcement, so every announcement is due (a
//               change made while the last one's artwork is still being fetched would
//               supersede it); against kStreams bare senders, each sending its next
//               message once the receiver has printed its previous one. Nothing may be
//               lost.
//   memory      the host's resident size after a warm-up, and again after the queue
//               changes that the latency samples come from.
//
//   system_bench STAGING_ROOT [--changes N] [--warmup N] [--messages N]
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
constexpr int kStreams = 4;
constexpr long kSystemBlock = 1000, kBareBlock = 200, kBareWarmup = 10;

struct Options {
  fs::path root;
  long changes = 100000;
  long warmup = 2000;
  long messages = 3000;  // throughput: announcements, and bare messages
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

struct Figures {
  Announcement message;
  std::vector<double> latencyUs, bareLatencyUs;
  long residentBefore = 0, residentAfter = 0;
  double perSecond = 0, barePerSecond = 0;
  long lost = 0, bareLost = 0;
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
std::size_t streamOf(const std::string& title) {
  if (title.size() < 3 || title[0] != 'S') fail("an announcement of no stream: " + title);
  std::size_t k = std::strtoul(title.c_str() + 1, nullptr, 10);
  if (k >= kStreams) fail("an announcement of no stream: " + title);
  return k;
}

// Announcements per second from kStreams hosts, each changing its queue once its last
// announcement was printed; `lost`: changes whose announcement never came.
double systemThroughput(const Options& options, const fs::path& dir, ChildProcess& service, long& lost) {
  std::vector<std::unique_ptr<ChildProcess>> hosts;
  for (int k = 0; k < kStreams; ++k) {
    std::string prefix = "S";  // appended: GCC 12 at -O3 misreads "S" + string as an overlapping copy
    prefix.append(std::to_string(k)).append(" ");
    hosts.push_back(startHost(options, writeQueue(dir, prefix)));
  }
  for (int i = 0; i < 2 * kStreams; ++i) readLine(service, "the service");  // registrations, first announcements
  std::vector<long> changes(kStreams, 0);
  long issued = 0, printed = 0;
  auto start = Clock::now();
  for (int k = 0; k < kStreams && issued < options.messages; ++k, ++issued) hosts[k]->writeLine(nextChange(changes[k]));
  while (printed < options.messages) {
    auto line = service.readLine(kPatience);
    if (!line) break;
    std::size_t k = streamOf(announcementIn(*line).title);
    if (readLine(*hosts[k], "a host") != "ok") fail("a host refused a jump");
    ++printed;
    if (issued < options.messages) {
      hosts[k]->writeLine(nextChange(changes[k]));
      ++issued;
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  lost = options.messages - printed;
  for (auto& host : hosts) host->writeLine("quit");
  for (auto& host : hosts) host->wait();
  return static_cast<double>(printed) / seconds;
}

// Bare messages per second from kStreams senders, each sending its next once the
// receiver has printed its last; `lost`: messages never printed.
double bareThroughput(const Options& options, const Announcement& message, long& lost) {
  auto receiver = startPeer({"receive", "org.pelquin.bench.Streams", "1"});
  std::vector<std::unique_ptr<ChildProcess>> senders;
  std::vector<std::string> names(kStreams);
  for (int k = 0; k < kStreams; ++k)
    senders.push_back(startPeer({"send", "org.pelquin.bench.Streams", kApp, message.title, message.subtitle,
                                 std::to_string(message.artworkBytes)},
                                &names[static_cast<std::size_t>(k)]));
  long issued = 0, printed = 0;
  auto start = Clock::now();
  for (int k = 0; k < kStreams && issued < options.messages; ++k, ++issued) senders[k]->writeLine("one");
  while (printed < options.messages) {
    auto line = receiver->readLine(kPatience);
    if (!line) break;
    auto k = std::find(names.begin(), names.end(), line->substr(line->rfind(' ') + 1)) - names.begin();
    if (k == kStreams) fail("a message from no sender: " + *line);
    if (readLine(*senders[k], "a bare sender") != "sent") fail("a bare send failed");
    ++printed;
    if (issued < options.messages) {
      senders[k]->writeLine("one");
      ++issued;
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  lost = options.messages - printed;
  return static_cast<double>(printed) / seconds;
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
  figures.perSecond = systemThroughput(options, dir, service, figures.lost);
  figures.barePerSecond = bareThroughput(options, figures.message, figures.bareLost);
  return figures;
}

Options parseOptions(int argc, char** argv) {
  if (argc < 2) fail("usage: system_bench STAGING_ROOT [--changes N] [--warmup N] [--messages N]");
  Options options{argv[1]};
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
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
    std::printf("{\"measure\": \"throughput\", \"system_per_s\": %.0f, \"bare_per_s\": %.0f, \"system_lost\": %ld, "
                "\"bare_lost\": %ld, \"messages\": %ld, \"streams\": %d}\n",
                figures.perSecond, figures.barePerSecond, figures.lost, figures.bareLost, options.messages, kStreams);
    std::printf("{\"measure\": \"memory\", \"rss_before_kib\": %ld, \"rss_after_kib\": %ld, \"changes\": %ld, "
                "\"warmup\": %ld}\n",
                figures.residentBefore, figures.residentAfter, options.changes, options.warmup);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "system_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
