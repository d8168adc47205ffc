// Rows 10 and 10b (queue_rows.h): the host's main loop, probed every millisecond, with no
// other client, with an MPRIS client that reads everything as fast as it is answered, and
// with one that asks GetTracksMetadata of a great many unknown ids as fast.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "bench/bare_bus.h"
#include "bench/queue_rows.h"

namespace bench {

namespace {

using namespace system;

constexpr const char* kMprisName = "org.mpris.MediaPlayer2.PlayMusic";
constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kTrackList = "org.mpris.MediaPlayer2.TrackList";
constexpr const char* kInterfaces[] = {"org.mpris.MediaPlayer2", "org.mpris.MediaPlayer2.Player", kTrackList};
constexpr long kProbesPerBlock = 200;
constexpr auto kProbeGap = std::chrono::milliseconds(1);
constexpr std::uint64_t kCallTimeoutUs = 10'000'000;
constexpr int kFloodIds = 200'000;

// Frees the error on every way out of call(), including the exception that fail() throws.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
};

// A method call to the player, its reply; a failure names the member.
bare::Message call(sd_bus* bus, sd_bus_message* m, const char* member) {
  BusError error;
  sd_bus_message* reply = nullptr;
  // Blocks until the reply or the timeout. An error reply from the player also gives a negative
  // result, with its text in `error`; the text can be null, hence the fallback.
  if (sd_bus_call(bus, m, kCallTimeoutUs, &error.error, &reply) < 0)
    fail(std::string("the player did not answer ") + member + ": " +
         (error.error.message ? error.error.message : "no reply"));
  return bare::Message(reply);
}

// The message comes back without arguments: the caller appends them in the order of the member's
// signature before passing it to call().
bare::Message newCall(sd_bus* bus, const char* interface, const char* member) {
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_method_call(bus, &m, kMprisName, kMprisPath, interface, member) < 0)
    fail("cannot make a call");
  return bare::Message(m);
}

std::vector<std::string> windowIds(sd_bus* bus) {
  bare::Message get = newCall(bus, kProperties, "Get");
  sd_bus_message_append(get.get(), "ss", kTrackList, "Tracks");
  bare::Message reply = call(bus, get.get(), "Get Tracks");
  std::vector<std::string> ids;
  // Points into the reply's own memory, so each id is copied into a string before the reply is
  // released.
  const char* id = nullptr;
  if (sd_bus_message_enter_container(reply.get(), 'v', "ao") < 0 ||
      sd_bus_message_enter_container(reply.get(), 'a', "o") < 0)
    fail("Tracks is not a list of ids");
  while (sd_bus_message_read(reply.get(), "o", &id) > 0) ids.emplace_back(id);
  return ids;
}

// Every property of the three interfaces, the window's metadata, and GoTo the next track.
void clientRound(sd_bus* bus) {
  for (const char* interface : kInterfaces) {
    bare::Message getAll = newCall(bus, kProperties, "GetAll");
    sd_bus_message_append(getAll.get(), "s", interface);
    // The reply is dropped unread, as only the player's work in making it matters here.
    call(bus, getAll.get(), "GetAll");
  }
  std::vector<std::string> ids = windowIds(bus);
  // Also keeps `ids.size() - 1` below from wrapping round at zero.
  if (ids.empty()) fail("the window is empty");
  bare::Message metadata = newCall(bus, kTrackList, "GetTracksMetadata");
  sd_bus_message_open_container(metadata.get(), 'a', "o");
  for (const auto& id : ids) sd_bus_message_append(metadata.get(), "o", id.c_str());
  // An array left open would keep the message from being sealed and sent.
  sd_bus_message_close_container(metadata.get());
  call(bus, metadata.get(), "GetTracksMetadata");
  bare::Message goTo = newCall(bus, kTrackList, "GoTo");
  // The second id, or the first when it is alone: with one id, min(1, 0) gives index 0.
  sd_bus_message_append(goTo.get(), "o", ids[std::min<std::size_t>(1, ids.size() - 1)].c_str());
  call(bus, goTo.get(), "GoTo");
}

// GetTracksMetadata of kFloodIds ids, none of them in the queue.
void floodRound(sd_bus* bus) {
  bare::Message metadata = newCall(bus, kTrackList, "GetTracksMetadata");
  sd_bus_message_open_container(metadata.get(), 'a', "o");
  for (int i = 0; i < kFloodIds; ++i)
    sd_bus_message_append(metadata.get(), "o",
                          ("/org/pelquin/PlayMusic/Track/" + std::to_string(1'000'000'000 + i)).c_str());
  sd_bus_message_close_container(metadata.get());
  call(bus, metadata.get(), "GetTracksMetadata of unknown ids");
}

// A client on a thread and a connection of its own, making rounds while `busy` holds.
class Client {
public:
  explicit Client(void (*round)(sd_bus*)) : round_(round), thread_([this] { run(); }) {}
  ~Client() {
    stop_ = true;
    thread_.join();
  }
  std::atomic<bool> busy{false};
  long rounds() const { return rounds_; }
  const std::string& failure() const { return failure_; }

private:
  void run() {
    bare::Bus bus = bare::openBus();
    try {
      if (!bus) fail("no bus for the client");
      while (!stop_) {
        if (!busy) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        round_(bus.get());
        ++rounds_;
      }
    } catch (const std::exception& e) {
      failure_ = e.what();
    }
  }
  void (*round_)(sd_bus*);
  std::atomic<bool> stop_{false};
  std::atomic<long> rounds_{0};
  std::string failure_;  // read after the thread has stopped or failed
  std::thread thread_;
};

// How long a thread has waited for a core so far (schedstat's second field), in
// microseconds.
double waitedUs(const std::string& schedstat) {
  std::ifstream in(schedstat);
  double onCpuNs = 0, waitingNs = 0;
  if (!(in >> onCpuNs >> waitingNs)) fail("no schedstat in " + schedstat);
  return waitingNs / 1e3;
}

// A block's longest probe: its round trip, and its stall, the round trip less what the
// two threads on its path (this one and the host's main thread) waited for a core
// meanwhile. A loaded machine makes every runnable thread wait for a core now and then;
// that time is the machine's, and it is what a block's fastest figure could not leave out
// once a client kept the loop busy in every block.
struct Longest {
  double roundTripUs = 0, stallUs = 0;
};

// Probes through the host's standard input, which its main loop reads: an index out of
// range, answered at once and changing nothing. The waits are read inside the timed span.
Longest longestProbe(ChildProcess& host, Patience& patience) {
  const std::string hostMain =
      "/proc/" + std::to_string(host.pid()) + "/task/" + std::to_string(host.pid()) + "/schedstat";
  const std::string self = "/proc/thread-self/schedstat";
  Longest longest;
  for (long i = 0; i < kProbesPerBlock; ++i) {
    auto start = Clock::now();
    double waitedBefore = waitedUs(hostMain) + waitedUs(self);
    host.writeLine("jump 999999999");
    readLine(host, "the host", patience);
    double waited = waitedUs(hostMain) + waitedUs(self) - waitedBefore;
    double roundTrip = microseconds(Clock::now() - start);
    longest.roundTripUs = std::max(longest.roundTripUs, roundTrip);
    longest.stallUs = std::max(longest.stallUs, roundTrip - waited);
    std::this_thread::sleep_for(kProbeGap);
  }
  return longest;
}

}  // namespace

nlohmann::json stallRow(const Options& options, const fs::path& dir, const Covers& covers) {
  auto host = startHost(options, writeQueue(dir, "S ", kLongQueue, covers.files.size()), true);
  Patience patience;
  host->writeLine("jump 999999999");  // answered once the queue is loaded
  readLine(*host, "the host", patience);
  waitForOwner(kMprisName);
  // Block by block in turn: no client, the reader, the flood.
  std::vector<double> stalls[3], roundTrips[3];
  long rounds = 0, floodRounds = 0;
  {
    Client reader(clientRound), flood(floodRound);
    Client* clients[3] = {nullptr, &reader, &flood};
    for (long b = 0; b < 3 * options.stallBlocks; ++b) {
      Client* busy = clients[b % 3];
      if (busy) busy->busy = true;
      Longest longest = longestProbe(*host, patience);
      if (busy) busy->busy = false;
      stalls[b % 3].push_back(longest.stallUs);
      roundTrips[b % 3].push_back(longest.roundTripUs);
      if (!reader.failure().empty() || !flood.failure().empty()) break;
    }
    rounds = reader.rounds();
    floodRounds = flood.rounds();
    for (Client* client : {&reader, &flood})
      if (std::string failure = client->failure(); !failure.empty()) fail("the MPRIS client: " + failure);
  }
  host->writeLine("quit");
  host->wait();
  return {{"measure", "stall"},
          {"idle_max_us", stalls[0]},
          {"loaded_max_us", stalls[1]},
          {"flood_max_us", stalls[2]},
          {"idle_round_trip_max_us", roundTrips[0]},
          {"loaded_round_trip_max_us", roundTrips[1]},
          {"flood_round_trip_max_us", roundTrips[2]},
          {"client_rounds", rounds},
          {"flood_rounds", floodRounds},
          {"flood_ids", kFloodIds},
          {"tracks", kLongQueue},
          {"probes_per_block", kProbesPerBlock}};
}

}  // namespace bench
