// pelquin-bridge mpd from the staging root ($PELQUIN_STAGING_ROOT) against a real MPD
// (tests/bridge's), on a private bus, the service `pelquinctl listen` printing each
// title. Each change is a swap of the two songs after the current one (paused), so that
// the next song, and its cover, changes every time.
//
//   BridgeChangeToLine   the change made through libmpdclient, to the service's line
//   BareChangeToLine     the same change on a second MPD of the same songs, to a bare
//                        client's message printed by a bare receiver (bare_mpd.h)
//   BridgeIdle           --idle-seconds=N (default 5; 60 for the full window) with
//                        nothing changing: the bridge's context switches, all threads
//   BridgeResidentGrowth the bridge's VmRSS after 200 changes and after 10,000
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_mpd.h"
#include "bench/natural_image.h"
#include "tests/bridge/mpd_server.h"
#include "tests/support/child_process.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::MpdServer;
using pelquin::test::ChildProcess;
using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(10);
constexpr const char* kReceiver = "org.pelquin.bench.BareReceiver";

int idleSeconds = 5;

fs::path root() {
  const char* r = std::getenv("PELQUIN_STAGING_ROOT");
  if (!r) throw std::runtime_error("bridge_bench: set PELQUIN_STAGING_ROOT to the staging root");
  return r;
}

// One current song and two after it, each with a cover as a player's are: a photograph's
// detail of 600x600, one a JPEG, one a PNG.
std::unique_ptr<MpdServer> startMpd(const fs::path& folder) {
  constexpr int kSide = 600;
  std::vector<bridge_test::SongFile> songs{
      {"a/1.flac", {{"TITLE", "One"}, {"ALBUMARTIST", "Mira Solen"}}, std::nullopt},
      {"b/2.flac",
       {{"TITLE", "Two"}, {"ALBUMARTIST", "Mira Solen"}},
       bridge_test::jpegOf(kSide, kSide, bench::naturalImage(kSide, 1))},
      {"c/3.flac",
       {{"TITLE", "Three"}, {"ALBUMARTIST", "Mira Solen"}},
       bridge_test::pngOf(kSide, kSide, bench::naturalImage(kSide, 2))},
  };
  auto mpd = std::make_unique<MpdServer>(folder, songs);
  mpd->mpc({"-q", "clear"});
  mpd->mpc({"-q", "add", "a/1.flac", "b/2.flac", "c/3.flac"});
  mpd->command("play 0");
  mpd->command("pause 1");
  return mpd;
}

std::unique_ptr<ChildProcess> start(std::vector<std::string> argv) {
  return std::make_unique<ChildProcess>(std::move(argv), pelquin::test::ChildOptions{.environment = {},
                                                                                     .captureStderr = true});
}

std::string expectLine(ChildProcess& process, const std::string& prefix, const char* who) {
  auto line = process.readLineStartingWith(prefix, kPatience);
  if (!line) throw std::runtime_error(std::string(who) + " printed no line starting with \"" + prefix + "\"");
  return *line;
}

// A field of /proc/PID/status (kB, or a count), summed over `files`.
long statusField(const std::vector<fs::path>& files, const std::string& field) {
  long total = 0;
  for (const auto& file : files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(field, 0) == 0) total += std::atol(line.c_str() + field.size());
  }
  return total;
}

class Rig {
public:
  Rig()
      : bridgeMpd_(startMpd(fs::path(dir_.path()) / "bridge-mpd")),
        bareMpd_(startMpd(fs::path(dir_.path()) / "bare-mpd")) {
    listener_ = start({(root() / "usr/bin/pelquinctl").string(), "listen", "--format", "{{title}}"});
    listener_->readStderrLineStartingWith("listening on", kPatience);
    bridge_ = start({(root() / "usr/bin/pelquin-bridge").string(), "mpd", "--host", bridgeMpd_->socket()});
    if (!bridge_->readStderrLineStartingWith("pelquin-bridge: mpd: connected", kPatience))
      throw std::runtime_error("the bridge did not connect: " + bridge_->stderrText());
    expectLine(*listener_, "Two", "the service");
    receiver_ = start({PELQUIN_BUS_PEER, "receive", kReceiver, "1"});
    expectLine(*receiver_, "ready", "the receiver");
    bridgeControl_ = bench::bare::connectMpd(bridgeMpd_->socket());
    bareControl_ = bench::bare::connectMpd(bareMpd_->socket());
    bare_ = std::make_unique<bench::bare::MpdClient>(bareMpd_->socket(), kReceiver);
  }

  // One change to the bridge's MPD, to the service's line of the new next song.
  void bridgeChange() {
    swap(bridgeControl_, bridgeMpd_->socket());
    bridgeNext_ = bridgeNext_ == "Two" ? "Three" : "Two";
    if (expectLine(*listener_, "", "the service") != bridgeNext_)
      throw std::runtime_error("the service printed another title than " + bridgeNext_);
  }
  void bareChange() {
    swap(bareControl_, bareMpd_->socket());
    bare_->announceNextChange();
    expectLine(*receiver_, "received", "the receiver");
  }

  pid_t bridgePid() const { return bridge_->pid(); }
  std::vector<fs::path> bridgeTasks() const {
    std::vector<fs::path> files;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(bridgePid()) + "/task"))
      files.push_back(task.path() / "status");
    return files;
  }

private:
  // MPD closes a client that is quiet for its connection_timeout (60 s), as the control
  // connections are through the idle window: connected again then.
  static void swap(bench::bare::Connection& c, const std::string& socket) {
    if (mpd_run_swap(c.get(), 1, 2)) return;
    c = bench::bare::connectMpd(socket);
    if (!mpd_run_swap(c.get(), 1, 2)) throw std::runtime_error("swap failed");
  }

  pelquin::test::TempDir dir_;
  pelquin::test::PrivateBus bus_;
  std::unique_ptr<MpdServer> bridgeMpd_, bareMpd_;
  std::unique_ptr<ChildProcess> listener_, bridge_, receiver_;
  bench::bare::Connection bridgeControl_, bareControl_;
  std::unique_ptr<bench::bare::MpdClient> bare_;
  std::string bridgeNext_ = "Two";
};

Rig& rig() {
  static const std::unique_ptr<Rig> running = std::make_unique<Rig>();
  return *running;
}

template <class Change>
void timeChanges(benchmark::State& state, Change change) {
  for (auto _ : state) {
    auto begin = Clock::now();
    change();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
  }
}

void BridgeChangeToLine(benchmark::State& state) {
  timeChanges(state, [] { rig().bridgeChange(); });
}
void BareChangeToLine(benchmark::State& state) {
  timeChanges(state, [] { rig().bareChange(); });
}
BENCHMARK(BridgeChangeToLine)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BareChangeToLine)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

long switchesOf(const std::vector<fs::path>& tasks) {
  return statusField(tasks, "voluntary_ctxt_switches:") + statusField(tasks, "nonvoluntary_ctxt_switches:");
}

void BridgeIdle(benchmark::State& state) {
  Rig& r = rig();
  // The count sees a change's work, so that none in the window means none happened.
  long beforeChange = switchesOf(r.bridgeTasks());
  r.bridgeChange();
  state.counters["change_switches"] = static_cast<double>(switchesOf(r.bridgeTasks()) - beforeChange);
  // What the last change still has in flight (the service's reply, a timer) settles.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (auto _ : state) {
    auto tasks = r.bridgeTasks();
    long before = switchesOf(tasks);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    auto after = r.bridgeTasks();
    long switches = switchesOf(after) - before;
    state.counters["seconds"] = idleSeconds;
    state.counters["threads"] = static_cast<double>(tasks.size());
    state.counters["threads_after"] = static_cast<double>(after.size());
    state.counters["wakeups"] = static_cast<double>(switches);
    state.SetIterationTime(idleSeconds);
  }
}
BENCHMARK(BridgeIdle)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

void BridgeResidentGrowth(benchmark::State& state) {
  Rig& r = rig();
  const fs::path status = "/proc/" + std::to_string(r.bridgePid()) + "/status";
  for (auto _ : state) {
    auto begin = Clock::now();
    for (int i = 0; i < 200; ++i) r.bridgeChange();
    long at200 = statusField({status}, "VmRSS:");
    for (int i = 200; i < 10'000; ++i) r.bridgeChange();
    long at10000 = statusField({status}, "VmRSS:");
    state.counters["rss_200_kib"] = static_cast<double>(at200);
    state.counters["rss_10000_kib"] = static_cast<double>(at10000);
    state.counters["growth_kib"] = static_cast<double>(at10000 - at200);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
  }
}
BENCHMARK(BridgeResidentGrowth)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

}  // namespace

// --idle-seconds=N, taken before Google Benchmark reads the rest.
int main(int argc, char** argv) {
  // A write to a connection MPD has closed fails with EPIPE rather than ending the run.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--idle-seconds=", 0) == 0)
      idleSeconds = std::atoi(arg.c_str() + 15);
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bridge_bench: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
