/*
 * Gives the benchmarks their processes, input files and measurements: it starts the host, service
 * and bus_peer, writes covers and queues, times a queue change end to end, and reads memory and
 * processor time from /proc. A track's number fixes both its title and its cover, so what the
 * service prints can be checked against what writeCovers recorded. Starting a peer or the service
 * returns once it is ready. Starting a host does not wait, so its caller learns of it from the
 * service's first lines. Waits for output share a Patience budget, and what cannot be waited out
 * or checked ends in fail().
 */
#include "bench/system_support.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "bench/bare_bus.h"
#include "bench/natural_image.h"
#include "platform/uikit/image.h"

namespace bench::system {

namespace {

constexpr auto kPrompt = std::chrono::seconds(1);
constexpr auto kUsualPatience = std::chrono::seconds(10);
constexpr auto kOwnerPatience = std::chrono::seconds(10);

// 10 s, times the load average per core when that is above 1.
Clock::duration grownPatience() {
  // Stays 0 if the load cannot be read, which leaves the plain 10 s. A load of 16 on 8 cores gives
  // 20 s.
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  double perCore = load / static_cast<double>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  return std::chrono::duration_cast<Clock::duration>(kUsualPatience * std::max(1.0, perCore));
}

std::chrono::milliseconds asMilliseconds(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d);
}

// The value runs to the next quote, with no escapes understood, and a missing key gives "". The
// first match counts, and `title="` also occurs inside `subtitle="`, so the title has to be
// printed before the subtitle.
std::string quotedAfter(const std::string& line, const std::string& key) {
  auto at = line.find(key + "=\"");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return line.substr(at, line.find('"', at) - at);
}

}  // namespace

// Sorts its own copy, since blockMedians needs the caller's samples still in the order they were
// taken.
Spread spreadOf(std::vector<double> samples) {
  if (samples.empty()) fail("no samples");
  std::sort(samples.begin(), samples.end());
  // The index is rounded down, with no interpolation: of 1000 samples the 99th percentile is the
  // one at 989, and of two samples the median is the smaller.
  auto at = [&](double q) {
    return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
  };
  return {at(0.5), at(0.99)};
}

std::vector<double> blockMedians(const std::vector<double>& samples, std::size_t block) {
  std::vector<double> medians;
  // An incomplete last block is dropped: 2500 samples in blocks of 1000 give two medians.
  for (std::size_t at = 0; at + block <= samples.size(); at += block)
    medians.push_back(spreadOf({samples.begin() + static_cast<std::ptrdiff_t>(at),
                                samples.begin() + static_cast<std::ptrdiff_t>(at + block)})
                          .median);
  return medians;
}

std::optional<std::string> Patience::readLine(ChildProcess& child) {
  auto start = Clock::now();
  if (auto line = child.readLine(kPrompt)) return line;
  // The longer wait is drawn from a budget shared by all reads through this object. Once that is
  // used up, a silent child costs one more kPrompt, so many lost lines cannot each take the full
  // patience.
  Clock::duration more = left_ > Clock::duration::zero() ? std::min(grownPatience(), left_) : kPrompt;
  auto line = child.readLine(asMilliseconds(more));
  // The first second is free: a line that took 4 s costs 3 s. The min keeps the budget from
  // falling below zero.
  left_ -= std::min(left_, Clock::now() - start - kPrompt);
  return line;
}

std::string readLine(ChildProcess& child, const char* who, Patience& patience) {
  auto line = patience.readLine(child);
  if (!line) fail(std::string(who) + " printed nothing in time");
  return *line;
}

Announcement announcementIn(const std::string& line) {
  if (line.find("/nextTrack ") == std::string::npos || line.find("artwork=60x60 PNG (") == std::string::npos)
    fail("not an announcement with 60x60 artwork: " + line);
  Announcement a{quotedAfter(line, "title"), quotedAfter(line, "subtitle"), 0};
  a.artworkBytes = std::strtoul(line.c_str() + line.find("PNG (") + 5, nullptr, 10);
  return a;
}

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // A process that has exited but is not yet waited for has no VmRSS line, so it ends in the
  // failure below.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  fail("no VmRSS for the host");
}

// Adds up the first schedstat field, nanoseconds on a processor, over the threads alive now. A
// thread that ends takes its time out of the sum, so the difference of two readings covers just
// the threads that lived through both.
double processorUs(pid_t pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(tasks.c_str()), closedir);
  if (!dir) fail("no threads for process " + std::to_string(pid));
  double ns = 0;
  while (dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    double onCpu = 0;
    if (stat >> onCpu) ns += onCpu;
  }
  return ns / 1e3;
}

// Linux keeps affinity per thread, so each one is moved; setting it for the pid alone would move
// just the main thread. Threads started later inherit the mask of the thread that starts them.
void pinToProcessor(pid_t pid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(tasks.c_str()), closedir);
  if (!dir) fail("no threads for process " + std::to_string(pid));
  while (dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    // A thread that ended meanwhile has nothing left to move.
    if (sched_setaffinity(std::atoi(entry->d_name), sizeof set, &set) != 0 && errno != ESRCH)
      fail("cannot move process " + std::to_string(pid) + " to processor " + std::to_string(cpu));
  }
}

// Empty when the mask cannot be read, so a caller has to check before taking an element.
std::vector<int> allowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

void waitForOwner(const std::string& name, bool owned) {
  bare::Bus bus = bare::openBus();
  if (!bus) fail("no bus");
  for (auto until = Clock::now() + kOwnerPatience; Clock::now() < until;) {
    // A result other than 0 or 1 matches neither wish, so it is asked again until the time is up.
    if (bare::hasOwner(bus.get(), name) == int(owned)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  fail(owned ? "nobody took " + name : name + " was not given up");
}

// The three lists share the index that coverOf gives. Sizes and digests are of the PNG as encoded
// here, while the checks see artwork decoded and encoded again, so they rely on equal pixels
// encoding to equal bytes.
Covers writeCovers(const fs::path& dir, std::size_t count) {
  Covers covers;
  for (std::size_t k = 0; k < count; ++k) {
    auto seed = kArtworkSeed + static_cast<unsigned>(k);
    objc::Ref<UIImage> image = UIImage::make(kArtworkSide, kArtworkSide, naturalImage(kArtworkSide, seed));
    objc::Ref<NSData> png = UIImagePNGRepresentation(image);
    fs::path file = dir / ("cover" + std::to_string(k) + ".png");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anyone is told its name.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->bytes().data()),
               static_cast<std::streamsize>(png->length()));
    covers.files.push_back(file);
    covers.digests.push_back(bare::sha256Hex(png->bytes()));
    covers.bytes.push_back(png->length());
  }
  return covers;
}

std::string titleOf(long i) { return "Track " + std::to_string(i); }

// Nothing is escaped, so the prefix must hold no quotes or backslashes.
std::string trackJson(const std::string& prefix, long i, std::size_t covers) {
  return "{\"id\": \"t" + std::to_string(i) + "\", \"title\": \"" + prefix + titleOf(i) +
         "\", \"albumArtist\": \"Artist " + std::to_string(i) + "\", \"artwork\": \"cover" +
         std::to_string(coverOf(i, covers)) + ".png\", \"fetchDelayMs\": 0}";
}

fs::path writeQueue(const fs::path& dir, const std::string& prefix, long count, std::size_t covers) {
  std::string json = "{\"current\": 0, \"tracks\": [";
  for (long i = 0; i < count; ++i) json += std::string(i ? ",\n" : "") + trackJson(prefix, i, covers);
  // The prefix in the name keeps the queues of concurrent hosts apart: "S1 " with 100 tracks gives
  // "queueS1 100.json".
  fs::path file = dir / ("queue" + prefix + std::to_string(count) + ".json");
  std::ofstream(file) << json << "]}\n";
  return file;
}

std::unique_ptr<ChildProcess> startPeer(std::vector<std::string> args, std::string* name) {
  args.insert(args.begin(), PELQUIN_BUS_PEER);
  auto peer = std::make_unique<ChildProcess>(std::move(args));
  Patience patience;
  std::string ready = readLine(*peer, "bus_peer", patience);
  if (ready.rfind("ready", 0) != 0) fail("bus_peer did not start");
  // What follows the first space is the peer's name, by which bareThroughput tells whose message
  // the receiver printed.
  if (name) *name = ready.substr(ready.find(' ') + 1);
  return peer;
}

std::unique_ptr<ChildProcess> startHost(const Options& options, const fs::path& queue, bool mpris) {
  std::vector<std::string> args{(options.root / "Applications/PlayMusic.app/PlayMusic").string(), "--queue",
                                queue.string()};
  if (!mpris) args.push_back("--no-mpris");
  return std::make_unique<ChildProcess>(std::move(args));
}

std::unique_ptr<ChildProcess> startService(const Options& options, bool json) {
  // A former service may still hold the name; without this wait, the one after the start could be
  // satisfied by the old owner.
  waitForOwner(kService, false);
  std::vector<std::string> args = {(options.root / "usr/bin/pelquinctl").string(), "listen"};
  if (json) args.push_back("--json");
  auto service = std::make_unique<ChildProcess>(std::move(args));
  waitForOwner(kService);
  return service;
}

double change(ChildProcess& host, ChildProcess& service, const std::string& command, const std::string& title,
              std::size_t bytes, Patience& patience) {
  auto start = Clock::now();
  host.writeLine(command);
  Announcement a = announcementIn(readLine(service, "the service", patience));
  // Taken before the checks and the host's "ok", so neither counts in the figure. The "ok" must
  // still be read, or the next change would take it for its own answer.
  double took = microseconds(Clock::now() - start);
  if (a.title != title || a.artworkBytes != bytes)
    fail("announced " + a.title + " with " + std::to_string(a.artworkBytes) + " artwork bytes, not " + title +
         " with " + std::to_string(bytes));
  if (readLine(host, "the host", patience) != "ok") fail("the host refused a jump");
  return took;
}

}  // namespace bench::system
