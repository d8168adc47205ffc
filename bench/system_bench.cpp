// The whole system, each part a process of its own, on a private bus that the benchmark
// starts and stops: the installed host app with the library injected, `pelquinctl listen`
// as the service, and for the baselines two bus_peer processes that send and take bare
// sd-bus messages of the announcement's size.
//
//   latency     a queue change written to the host (jump N) until the service has
//               printed its announcement, the artwork fetched at once; every change
//               makes a track never announced before the next one, its cover one of
//               kCovers distinct files, more than the host's fetcher keeps decoded.
//               Against a bare pipeline: asked on its standard input, a process hands
//               the ask to a worker thread (the one hand-off the host makes, to its
//               fetcher's thread), which reads the same covers in the same turn,
//               decodes each, encodes it again as the library does and sends it as one
//               message, until a receiving process has printed it. The two take turns, kBareBlock bare
//               samples after every kSystemBlock changes, so that both see the same load on a shared machine
//               while each runs warm. The median of each block is one repetition's figure; medians and 99th
//               percentiles of all beside.
//   throughput  a capacity: N host apps, each changing its queue as soon as the service
//               has printed its previous announcement, so every announcement is due (a
//               change made while the last one's artwork is still being fetched would
//               supersede it); against N bare senders, each sending its next message
//               once the receiver has printed its previous one, and doing per message
//               the work the host and the library do: the same cover read (decoded
//               only when not kept, as the host's fetcher keeps covers), encoded again. One sender in
//               lock-step measures a round trip, not what the system sustains, so N takes each of the counts
//               given (the same for both sides, tried in turn) and each side's best rate counts. Nothing may
//               be lost in any try. Every count is tried `--repeats` times. What the service printed is
//               checked: each stream's titles in their order, and the SHA-256 of each
//               announcement's artwork against its cover's; the bare receiver's digests
//               against the bare artwork. A late announcement is waited for (Patience);
//               one that never comes is counted lost, and a try that fails is counted
//               and named, the rest of the phase going on.
//   memory      the host's and the service's resident sizes after a warm-up, and again
//               after the queue changes that the latency samples come from.
//   queue       row 9 (queue_rows.h): every kind of queue change at 4 and at 100,000
//               tracks, with the MPRIS player off and on.
//   stall       row 10 (queue_rows.h): the host's main loop while an MPRIS client reads
//               everything at 100,000 tracks.
//
//   system_bench STAGING_ROOT [--changes N] [--warmup N] [--messages N] [--streams N,N,...]
//                [--repeats N] [--queue-changes N] [--stall-blocks N]
//
// Prints one JSON object a line, for bench/run; a phase that fails prints its measure
// with an "error", and the others still run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bare_bus.h"
#include "bench/queue_rows.h"
#include "bench/system_support.h"
#include "tests/support/environment.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace bench::system;
using nlohmann::json;

constexpr long kSystemBlock = 1000, kBareBlock = 200, kBareWarmup = 10;
constexpr std::size_t kCovers = 1000;  // distinct covers, against the fetcher's 16 kept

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
    readLine(*receiver_, "the bare receiver", patience_);
    double took = microseconds(Clock::now() - start);
    if (readLine(*sender_, "the bare pipeline", patience_) != "sent") fail("a bare send failed");
    return took;
  }
  pid_t sender() const { return sender_->pid(); }
  pid_t receiver() const { return receiver_->pid(); }

private:
  static std::unique_ptr<ChildProcess> startPipeline(const Announcement& message, const Covers& covers) {
    std::vector<std::string> args = {"pipeline", "org.pelquin.bench.Echo", kApp, message.title,
                                     message.subtitle};
    for (const fs::path& file : covers.files) args.push_back(file.string());
    return startPeer(std::move(args));
  }

  std::unique_ptr<ChildProcess> receiver_, sender_;
  Patience patience_;
};

// The processor time a try's processes spent, a message: the apps (hosts or bare
// senders), the service (or the bare receiver), the bus daemon and this benchmark, which
// drives both sides alike.
struct Spent {
  double apps = 0, service = 0, daemon = 0, driver = 0;
};

// What `work(messages)` spends of each kind, over the messages it says it took.
template <class Work>
double spentOn(const std::vector<pid_t>& apps, pid_t service, pid_t daemon, Spent& spent, Work work) {
  auto total = [](const std::vector<pid_t>& pids) {
    double us = 0;
    for (pid_t pid : pids) us += processorUs(pid);
    return us;
  };
  const Spent before{total(apps), processorUs(service), processorUs(daemon), processorUs(getpid())};
  long messages = 0;
  double rate = work(messages);
  const double n = static_cast<double>(std::max(1L, messages));
  spent = {(total(apps) - before.apps) / n, (processorUs(service) - before.service) / n,
           (processorUs(daemon) - before.daemon) / n, (processorUs(getpid()) - before.driver) / n};
  return rate;
}

// The best rate over the sender counts, each count tried on both sides alike, and what
// that try spent; what was lost or arrived wrong is summed over every try.
struct Capacity {
  double perSecond = 0;
  std::size_t streams = 0;
  long lost = 0, wrong = 0;
  Spent spentAtBest;
  std::vector<std::vector<double>> perCount;  // by count, each try's rate
  std::vector<std::string> failures;          // the tries that failed, and why

  void add(std::size_t index, std::size_t count, double rate, long lostNow, long wrongNow,
           const Spent& spent) {
    if (perCount.size() <= index) perCount.resize(index + 1);
    perCount[index].push_back(rate);
    lost += lostNow;
    wrong += wrongNow;
    if (rate > perSecond) perSecond = rate, streams = count, spentAtBest = spent;
  }
};

struct Figures {
  Announcement message;
  std::vector<double> latencyUs, bareLatencyUs;
  // Row 6's processor time a change: the host's and the service's, the bare pipeline's
  // and its receiver's (each side idles while the other's block runs).
  double hostUs = 0, serviceUs = 0, pipelineUs = 0, receiverUs = 0;
  long hostBefore = 0, hostAfter = 0, serviceBefore = 0, serviceAfter = 0;
  Capacity system, bare;
};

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
                        ChildProcess& service, pid_t daemon, std::size_t streams, Patience& patience,
                        long& lost, long& wrong, Spent& spent) {
  std::vector<std::unique_ptr<ChildProcess>> hosts;
  std::vector<std::string> prefixes;
  for (std::size_t k = 0; k < streams; ++k) {
    std::string prefix = "S";  // appended: GCC 12 at -O3 misreads "S" + string as an overlapping copy
    prefix.append(std::to_string(k)).append(" ");
    prefixes.push_back(prefix);
    hosts.push_back(startHost(options, writeQueue(dir, prefix, kShortQueue, covers.files.size())));
  }
  for (std::size_t i = 0; i < 2 * streams; ++i)
    readLine(service, "the service", patience);  // registrations, first announcements
  std::vector<long> changes(streams, 0), expected(streams, 0);
  std::vector<pid_t> pids;
  for (auto& host : hosts) pids.push_back(host->pid());
  wrong = 0;
  double perSecond = spentOn(pids, service.pid(), daemon, spent, [&](long& taken) {
    double rate = closedLoop(
        options.messages, streams,
        [&](std::size_t k) {
          expected[k] = nextTrackAfter(changes[k]);
          hosts[k]->writeLine(nextChange(changes[k]));
        },
        [&]() -> std::optional<std::size_t> {
          auto line = patience.readLine(service);
          if (!line) return std::nullopt;
          std::optional<Printed> printed = printedIn(*line);
          if (!printed) fail("not a next-track message: " + *line);
          std::size_t k = streamOf(printed->title, streams);
          long track = expected[k];
          wrong += printed->title != prefixes[k] + titleOf(track) ||
                   printed->sha256 != covers.digests[coverOf(track, covers.files.size())];
          if (readLine(*hosts[k], "a host", patience) != "ok") fail("a host refused a jump");
          return k;
        },
        lost);
    taken = options.messages - lost;
    return rate;
  });
  for (auto& host : hosts) host->writeLine("quit");
  for (auto& host : hosts) host->wait();
  return perSecond;
}

// Bare messages per second from `streams` senders, each sending its next once the
// receiver has printed its last. Each does an announcement's work as a host's stream
// does: the covers of the same tracks in the same turn (read every time, decoded when not
// kept), encoded again; those whose artwork's digest differs are counted in `wrong`.
double bareThroughput(const Announcement& message, const Covers& covers, pid_t daemon, long messages,
                      std::size_t streams, Patience& patience, long& lost, long& wrong, Spent& spent) {
  auto receiver = startPeer({"receive", "org.pelquin.bench.Streams", "1", "digest"});
  std::vector<std::size_t> turn;  // the covers a stream's changes announce, in order
  for (long change = 0; change < 2; ++change)
    turn.push_back(coverOf(nextTrackAfter(change), covers.files.size()));
  std::vector<std::string> args = {"send", "org.pelquin.bench.Streams", kApp, message.title,
                                   message.subtitle};
  for (std::size_t cover : turn) args.push_back(covers.files[cover].string());
  std::vector<std::unique_ptr<ChildProcess>> senders;
  std::vector<std::string> names(streams);
  for (std::size_t k = 0; k < streams; ++k) senders.push_back(startPeer(args, &names[k]));
  std::vector<std::size_t> sent(streams, 0);
  std::vector<pid_t> pids;
  for (auto& sender : senders) pids.push_back(sender->pid());
  wrong = 0;
  return spentOn(pids, receiver->pid(), daemon, spent, [&](long& taken) {
    double rate = closedLoop(
        messages, streams, [&](std::size_t k) { senders[k]->writeLine("one"); },
        [&]() -> std::optional<std::size_t> {
          auto line = patience.readLine(*receiver);
          if (!line) return std::nullopt;
          std::size_t space = line->rfind(' ');
          std::string sender = line->substr(0, space);
          auto k = static_cast<std::size_t>(
              std::find(names.begin(), names.end(), sender.substr(sender.rfind(' ') + 1)) - names.begin());
          if (k == streams) fail("a message from no sender: " + *line);
          wrong += line->substr(space + 1) != covers.digests[turn[sent[k]++ % turn.size()]];
          if (readLine(*senders[k], "a bare sender", patience) != "sent") fail("a bare send failed");
          return k;
        },
        lost);
    taken = messages - lost;
    return rate;
  });
}

// Rows 6 and 8: a new track and a cover not kept decoded on every change.
void latencyAndMemory(const Options& options, const fs::path& dir, const Covers& covers, Figures& figures) {
  Patience patience;
  auto service = startService(options, false);
  long tracks = options.warmup + options.changes + 2;
  auto host = startHost(options, writeQueue(dir, "", tracks, covers.files.size()));
  if (readLine(*service, "the service", patience).find("/registerApp ") == std::string::npos)
    fail("the host did not register");
  figures.message = announcementIn(readLine(*service, "the service", patience));
  BareLatency bare(figures.message, covers);
  long current = 0;
  auto next = [&] {
    ++current;
    return change(*host, *service, "jump " + std::to_string(current), titleOf(current + 1),
                  covers.bytes[coverOf(current + 1, covers.files.size())], patience);
  };
  for (long i = 0; i < options.warmup; ++i) next();
  figures.hostBefore = residentKiB(host->pid());
  figures.serviceBefore = residentKiB(service->pid());
  figures.latencyUs.reserve(static_cast<std::size_t>(options.changes));
  const double spent[] = {processorUs(host->pid()), processorUs(service->pid()), processorUs(bare.sender()),
                          processorUs(bare.receiver())};
  for (long i = 0; i < options.changes; ++i) {
    figures.latencyUs.push_back(next());
    if ((i + 1) % kSystemBlock != 0 && i + 1 != options.changes) continue;
    for (long j = 0; j < kBareWarmup + kBareBlock; ++j) {
      double took = bare.sample();
      if (j >= kBareWarmup) figures.bareLatencyUs.push_back(took);
    }
  }
  const auto changes = static_cast<double>(figures.latencyUs.size());
  const auto bareSamples = static_cast<double>(std::max<std::size_t>(1, figures.bareLatencyUs.size()));
  figures.hostUs = (processorUs(host->pid()) - spent[0]) / changes;
  figures.serviceUs = (processorUs(service->pid()) - spent[1]) / changes;
  // The bare warm-up samples are not kept, but spent all the same.
  const double bareAsked = bareSamples * static_cast<double>(kBareBlock + kBareWarmup) / kBareBlock;
  figures.pipelineUs = (processorUs(bare.sender()) - spent[2]) / bareAsked;
  figures.receiverUs = (processorUs(bare.receiver()) - spent[3]) / bareAsked;
  figures.hostAfter = residentKiB(host->pid());
  figures.serviceAfter = residentKiB(service->pid());
  host->writeLine("quit");
  host->wait();
}

// Row 7, alternating per count, so both sides meet the same drift in the machine's load.
// A try that fails counts what it did not take as lost and names itself; the service is
// started again after it, so that none of its late lines reach the next try.
void throughput(const Options& options, const fs::path& dir, const Covers& covers, pid_t daemon,
                Figures& figures) {
  Patience patience;
  auto service = startService(options, true);
  for (long r = 0; r < options.repeats; ++r)
    for (std::size_t i = 0; i < options.streams.size(); ++i) {
      std::size_t count = options.streams[i];
      auto tryOne = [&](Capacity& side, const char* name, auto measure) {
        long lost = 0, wrong = 0;
        Spent spent;
        try {
          double rate = measure(lost, wrong, spent);
          side.add(i, count, rate, lost, wrong, spent);
        } catch (const std::exception& e) {
          side.add(i, count, 0, lost ? lost : options.messages, wrong, spent);
          side.failures.push_back(std::string(name) + " at " + std::to_string(count) + ": " + e.what());
          return false;
        }
        return true;
      };
      bool ok = tryOne(figures.system, "system", [&](long& lost, long& wrong, Spent& spent) {
        return systemThroughput(options, dir, covers, *service, daemon, count, patience, lost, wrong, spent);
      });
      if (!ok) {
        service.reset();
        service = startService(options, true);
      }
      tryOne(figures.bare, "bare", [&](long& lost, long& wrong, Spent& spent) {
        return bareThroughput(figures.message, covers, daemon, options.messages, count, patience, lost, wrong,
                              spent);
      });
    }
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
  std::error_code error;
  if (argc < 2 || !fs::is_directory(argv[1], error))
    fail(
        "usage: system_bench STAGING_ROOT [--changes N] [--warmup N] [--messages N] [--streams N,N,...] "
        "[--repeats N] [--queue-changes N] [--stall-blocks N]");
  Options options{argv[1]};
  for (int i = 2; i < argc; i += 2) {
    std::string_view flag = argv[i];
    if (i + 1 == argc) fail("system_bench: " + std::string(flag) + " needs a value");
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
    else if (flag == "--stall-blocks")
      options.stallBlocks = value;
    else
      fail("system_bench: unknown option " + std::string(flag));
  }
  return options;
}

void print(const json& record) { std::puts(record.dump().c_str()); }

// Runs `phase`; when it fails, its measures are printed with the reason instead.
void guarded(const std::vector<std::string>& measures, const std::function<void()>& phase) {
  try {
    phase();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "system_bench: %s\n", e.what());
    for (const auto& measure : measures) print({{"measure", measure}, {"error", e.what()}});
  }
}

void printLatencyAndMemory(const Options& options, const Figures& figures) {
  Spread ours = spreadOf(figures.latencyUs), theirs = spreadOf(figures.bareLatencyUs);
  print({{"measure", "latency"},
         {"system_median_us", ours.median},
         {"system_p99_us", ours.p99},
         {"bare_median_us", theirs.median},
         {"bare_p99_us", theirs.p99},
         {"system_block_medians_us", blockMedians(figures.latencyUs, kSystemBlock)},
         {"bare_block_medians_us", blockMedians(figures.bareLatencyUs, kBareBlock)},
         {"system_samples", figures.latencyUs.size()},
         {"bare_samples", figures.bareLatencyUs.size()},
         {"message_artwork_bytes", figures.message.artworkBytes},
         {"system_cpu_us", {{"host", figures.hostUs}, {"service", figures.serviceUs}}},
         {"bare_cpu_us", {{"pipeline", figures.pipelineUs}, {"receiver", figures.receiverUs}}},
         {"covers", kCovers}});
  print({{"measure", "memory"},
         {"host_before_kib", figures.hostBefore},
         {"host_after_kib", figures.hostAfter},
         {"service_before_kib", figures.serviceBefore},
         {"service_after_kib", figures.serviceAfter},
         {"changes", options.changes},
         {"warmup", options.warmup}});
}

json spentJson(const Spent& s) {
  return {{"apps", s.apps}, {"service", s.service}, {"daemon", s.daemon}, {"driver", s.driver}};
}

void printThroughput(const Options& options, const Figures& figures) {
  std::vector<std::string> failures = figures.system.failures;
  failures.insert(failures.end(), figures.bare.failures.begin(), figures.bare.failures.end());
  print({{"measure", "throughput"},
         {"system_per_s", figures.system.perSecond},
         {"bare_per_s", figures.bare.perSecond},
         {"system_streams", figures.system.streams},
         {"bare_streams", figures.bare.streams},
         {"system_lost", figures.system.lost},
         {"bare_lost", figures.bare.lost},
         {"system_wrong", figures.system.wrong},
         {"bare_wrong", figures.bare.wrong},
         {"failures", failures},
         {"messages", options.messages},
         {"streams_tried", options.streams},
         {"repeats", options.repeats},
         {"system_per_s_tried", figures.system.perCount},
         {"bare_per_s_tried", figures.bare.perCount},
         {"system_spent_us", spentJson(figures.system.spentAtBest)},
         {"bare_spent_us", spentJson(figures.bare.spentAtBest)}});
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options = parseOptions(argc, argv);
    pelquin::test::TempDir work;
    fs::create_directories(fs::path(work.path()) / "home");
    pelquin::test::ScopedEnv home("HOME", work.file("home"));  // no settings file: the app is enabled
    pelquin::test::PrivateBus bus;

    Figures figures;
    Covers covers = writeCovers(work.path(), kCovers);
    guarded({"latency", "memory"}, [&] {
      latencyAndMemory(options, work.path(), covers, figures);
      printLatencyAndMemory(options, figures);
    });
    for (bool mpris : {false, true})
      guarded({}, [&] { print(bench::queueRow(options, work.path(), covers, mpris)); });
    guarded({"stall"}, [&] { print(bench::stallRow(options, work.path(), covers)); });
    if (figures.message.artworkBytes == 0) {
      print({{"measure", "throughput"}, {"error", "no announcement to size the bare messages by"}});
    } else {
      throughput(options, work.path(), covers, bus.pid(), figures);
      printThroughput(options, figures);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "system_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
