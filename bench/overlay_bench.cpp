// What the overlay's page costs the listener: `pelquinctl listen --http` from the staging
// root ($PELQUIN_STAGING_ROOT) on a private bus, its processor time (every thread's,
// from /proc/PID/task/*/schedstat) per unit of work as each benchmark's manual time.
//
//   OverlayPageLoad      one page load as a browser makes it: /, /status.json, the
//                        cover, and /events up to its first event
//   OverlayEventTo10     one announcement with 10 pages' event streams open, each
//                        stream read until it has the event
//   OverlayEventNoPages  the same announcement with no page open: the baseline whose
//                        difference from the row above, a tenth of it, is one page's push
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/fd.h"
#include "tests/support/child_process.h"
#include "tests/support/private_bus.h"

namespace {

constexpr const char* kApp = "com.google.PlayMusic";
constexpr int kPages = 10;

std::filesystem::path root() {
  const char* r = std::getenv("PELQUIN_STAGING_ROOT");
  if (!r) throw std::runtime_error("overlay_bench: set PELQUIN_STAGING_ROOT to the staging root");
  return r;
}

// Nanoseconds on a processor of every thread of `pid` so far.
std::uint64_t cpuNanoseconds(pid_t pid) {
  std::uint64_t total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "schedstat");
    std::uint64_t ns = 0;
    if (in >> ns) total += ns;
  }
  return total;
}

sim::UniqueFd connectTo(std::uint16_t port) {
  sim::UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect");
  return fd;
}

void sendAll(int fd, const std::string& text) {
  if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("cannot send a request");
}

// Reads from `fd` until `text` holds `end` (or the peer closes when `end` is empty).
void readUntil(int fd, std::string& text, const std::string& end) {
  char chunk[16384];
  while (end.empty() || text.find(end) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) throw std::runtime_error("no answer within 10 s");
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      if (end.empty()) return;
      throw std::runtime_error("closed early");
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string request(std::uint16_t port, const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// The listener with its page, its standard output thrown away; and a bus client of its
// own that announces.
class Overlay {
public:
  Overlay() {
    std::string listen = (root() / "usr/bin/pelquinctl").string() + " listen --http 127.0.0.1:0 >/dev/null";
    process_ = std::make_unique<pelquin::test::ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec " + listen},
        pelquin::test::ChildOptions{.environment = {}, .captureStderr = true, .inheritEnvironment = true});
    process_->readStderrLineStartingWith("listening on", std::chrono::seconds(10));
    auto serving =
        process_->readStderrLineStartingWith("serving http://127.0.0.1:", std::chrono::seconds(10));
    if (!serving) throw std::runtime_error("the listener does not serve");
    port_ = static_cast<std::uint16_t>(std::atoi(serving->c_str() + 25));
    if (sd_bus_open_user(&bus_) < 0) throw std::runtime_error("no bus");
    std::ifstream in(root() / "usr/share/pelquin/sample/cover-1.png", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    cover_ = bytes.str();
  }
  ~Overlay() { sd_bus_flush_close_unref(bus_); }

  pid_t pid() const { return process_->pid(); }
  std::uint16_t port() const { return port_; }

  // An announcement, its reply awaited: the listener has taken it when this returns.
  void announce(int n) {
    std::string title = "Track " + std::to_string(n);
    sd_bus_message* m = nullptr;
    sd_bus_message_new_method_call(bus_, &m, PELQUIN_SERVICE_ID, "/org/pelquin/MessagingCenter",
                                   "org.pelquin.MessagingCenter", "Message");
    sd_bus_message_append(m, "s", PELQUIN_SERVICE_ID "/nextTrack");
    sd_bus_message_open_container(m, 'a', "{sv}");
    sd_bus_message_append(m, "{sv}", "app", "s", kApp);
    sd_bus_message_open_container(m, 'e', "sv");
    sd_bus_message_append(m, "s", "metadata");
    sd_bus_message_open_container(m, 'v', "a{sv}");
    sd_bus_message_open_container(m, 'a', "{sv}");
    sd_bus_message_append(m, "{sv}", "title", "s", title.c_str());
    sd_bus_message_append(m, "{sv}", "subtitle", "s", "Mira Solen");
    sd_bus_message_open_container(m, 'e', "sv");
    sd_bus_message_append(m, "s", "artwork");
    sd_bus_message_open_container(m, 'v', "ay");
    sd_bus_message_append_array(m, 'y', cover_.data(), cover_.size());
    for (int i = 0; i < 6; ++i) sd_bus_message_close_container(m);
    sd_bus_message* reply = nullptr;
    if (sd_bus_call(bus_, m, 10'000'000, nullptr, &reply) < 0) throw std::runtime_error("no reply");
    sd_bus_message_unref(reply);
    sd_bus_message_unref(m);
  }

private:
  pelquin::test::PrivateBus privateBus_;
  std::unique_ptr<pelquin::test::ChildProcess> process_;
  std::uint16_t port_ = 0;
  sd_bus* bus_ = nullptr;
  std::string cover_;
};

Overlay& overlay() {
  static Overlay* running = [] {
    auto* o = new Overlay();  // lives as long as the process: benchmarks share it
    o->announce(0);
    return o;
  }();
  return *running;
}

void OverlayPageLoad(benchmark::State& state) {
  Overlay& o = overlay();
  for (auto _ : state) {
    std::uint64_t before = cpuNanoseconds(o.pid());
    for (const char* target : {"/", "/status.json", "/artwork/com.google.PlayMusic.png"}) {
      sim::UniqueFd fd = connectTo(o.port());
      sendAll(fd.get(), request(o.port(), target));
      std::string answer;
      readUntil(fd.get(), answer, "");
    }
    sim::UniqueFd events = connectTo(o.port());
    sendAll(events.get(), request(o.port(), "/events"));
    std::string answer;
    readUntil(events.get(), answer, "event: next");
    readUntil(events.get(), answer, "}\n\n");
    events = sim::UniqueFd();
    std::uint64_t after = cpuNanoseconds(o.pid());
    state.SetIterationTime(static_cast<double>(after - before) / 1e9);
  }
}
BENCHMARK(OverlayPageLoad)->UseManualTime()->Unit(benchmark::kMicrosecond);

void pushTo(benchmark::State& state, int pages) {
  Overlay& o = overlay();
  std::vector<sim::UniqueFd> streams;
  std::vector<std::string> received(static_cast<std::size_t>(pages));
  for (int i = 0; i < pages; ++i) {
    streams.push_back(connectTo(o.port()));
    sendAll(streams.back().get(), request(o.port(), "/events"));
    readUntil(streams.back().get(), received[static_cast<std::size_t>(i)], "}\n\n");
  }
  int n = 1;
  for (auto _ : state) {
    std::uint64_t before = cpuNanoseconds(o.pid());
    o.announce(n);
    std::string marker = "\"Track " + std::to_string(n++) + "\"";
    for (int i = 0; i < pages; ++i) {
      auto& text = received[static_cast<std::size_t>(i)];
      readUntil(streams[static_cast<std::size_t>(i)].get(), text, marker);
      text.clear();
    }
    std::uint64_t after = cpuNanoseconds(o.pid());
    state.SetIterationTime(static_cast<double>(after - before) / 1e9);
  }
}

void OverlayEventTo10(benchmark::State& state) { pushTo(state, kPages); }
void OverlayEventNoPages(benchmark::State& state) { pushTo(state, 0); }
BENCHMARK(OverlayEventTo10)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(OverlayEventNoPages)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
