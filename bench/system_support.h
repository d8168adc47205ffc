// What the phases of system_bench share: the processes of the system on the private bus
// (the installed host app, the service, bus_peer), the covers and queue files they use,
// the lines they print, and the patience with which they are waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace bench::system {

using pelquin::test::ChildProcess;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

inline constexpr const char* kApp = "com.google.PlayMusic";
inline constexpr const char* kService = PELQUIN_SERVICE_ID;
inline constexpr long kShortQueue = 4, kLongQueue = 100000;

struct Options {
  fs::path root;
  long changes = 100000;
  long warmup = 2000;
  long messages = 20000;  // throughput: announcements, and bare messages, per try
  std::vector<std::size_t> streams = {2, 4, 8, 16, 32, 48};  // throughput: the sender counts tried
  long repeats = 2;                                          // throughput: tries per count
  long queueChanges = 2000;                                  // queue: changes of each kind per host
  long stallBlocks = 20;                                     // stall: blocks of probes per side
};

[[noreturn]] inline void fail(const std::string& why) { throw std::runtime_error(why); }

inline double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Spread {
  double median, p99;
};
Spread spreadOf(std::vector<double> samples);
// The median of each run of `block` samples, in order: one figure per repetition.
std::vector<double> blockMedians(const std::vector<double>& samples, std::size_t block);

// How long a line may take. Most come at once; one that does not is waited for longer,
// the longer the busier the machine (10 s times the load average per core, at least 1),
// out of a budget of 60 s for the whole phase, after which a late line gets 1 s. A line
// that never comes is the caller's to count as lost.
class Patience {
public:
  Patience() = default;
  explicit Patience(std::chrono::seconds budget) : left_(budget) {}
  std::optional<std::string> readLine(ChildProcess& child);

private:
  Clock::duration left_ = std::chrono::seconds(60);
};

// A line from `child`, or a failure that names `who`.
std::string readLine(ChildProcess& child, const char* who, Patience& patience);

// What the service printed for one next-track message.
struct Announcement {
  std::string title, subtitle;
  std::size_t artworkBytes = 0;
};
// `org.pelquin.service/nextTrack app=… title="…" subtitle="…" artwork=60x60 PNG (N bytes)`
Announcement announcementIn(const std::string& line);

long residentKiB(pid_t pid);
// The processor time of every thread of `pid` so far (schedstat: nanoseconds, not ticks),
// in microseconds.
double processorUs(pid_t pid);
// Every thread of `pid` runs on processor `cpu` alone from now on (threads it starts
// later inherit it).
void pinToProcessor(pid_t pid, int cpu);
// The processors this process may run on, in order.
std::vector<int> allowedProcessors();

// Until `name` has an owner (`owned`) or none.
void waitForOwner(const std::string& name, bool owned = true);

// The covers, cover<k>.png; what the library sends of each (the encode of its decoded
// pixels, the same bytes) by digest and size.
struct Covers {
  std::vector<fs::path> files;
  std::vector<std::string> digests;
  std::vector<std::size_t> bytes;
};
Covers writeCovers(const fs::path& dir, std::size_t count);

// Track i of every queue: its title after the queue's prefix, its cover.
std::string titleOf(long i);
inline std::size_t coverOf(long i, std::size_t covers) { return static_cast<std::size_t>(i) % covers; }
// A track of the queue file's form: title `prefix` + titleOf(i), cover coverOf(i).
std::string trackJson(const std::string& prefix, long i, std::size_t covers);
// A queue of `count` tracks, each of its own title and album artist, track i's cover
// cover<i mod covers>, fetched at once; each title starts with `prefix`.
fs::path writeQueue(const fs::path& dir, const std::string& prefix, long count, std::size_t covers);

// A bus_peer once it is ready; its unique name on the bus, when it says one, in `name`.
std::unique_ptr<ChildProcess> startPeer(std::vector<std::string> args, std::string* name = nullptr);
// The host app on `queue`; without its MPRIS player unless `mpris`.
std::unique_ptr<ChildProcess> startHost(const Options& options, const fs::path& queue, bool mpris = false);
// A service once it owns its name, after the one before it has gone.
std::unique_ptr<ChildProcess> startService(const Options& options, bool json);

// One queue change (`command`), timed until the service has printed its announcement,
// which must be of `title` with artwork of `bytes` bytes, and the host has said ok.
double change(ChildProcess& host, ChildProcess& service, const std::string& command, const std::string& title,
              std::size_t bytes, Patience& patience);

// The current track alternates between tracks 1 and 0, so the next one between tracks 2
// and 1. `changes` counts the changes made.
inline const char* nextChange(long& changes) { return changes++ % 2 ? "jump 0" : "jump 1"; }
inline long nextTrackAfter(long changesBefore) { return changesBefore % 2 ? 1 : 2; }

}  // namespace bench::system
