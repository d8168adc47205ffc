// The other process of the bus baselines, sd-bus only; each mode prints "ready" once it
// is set up, then reads commands on standard input.
//
//   bus_peer receive NAME EVERY [digest]
//                                   owns NAME and takes its messages; prints "received N
//                                   SENDER" each time the count N reaches a multiple of
//                                   EVERY (0: never), SENDER the last one's unique name,
//                                   with "digest" followed by its artwork's SHA-256;
//                                   "count" prints "count N"; "release" gives up NAME
//                                   and prints "released", "take" owns it again and
//                                   prints "taken"
//   bus_peer send CENTER APP TITLE SUBTITLE COVER...
//                                   prints "ready UNIQUE-NAME"; "one" does what the host
//                                   and the library do for an announcement: reads the
//                                   next cover file (in turn), decodes it unless it holds
//                                   the bytes it was decoded from last time (the host's
//                                   fetcher keeps 16 covers so), encodes it again as the
//                                   library does, sends it as one next-track message to
//                                   CENTER and prints "sent"
//   bus_peer pipeline CENTER APP TITLE SUBTITLE COVER...
//                                   prints "ready"; "one" hands the same work as send's
//                                   to a worker thread, as the host's main thread hands
//                                   a fetch to its fetcher's, which prints "sent"
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bare_bus.h"
#include "platform/appsupport/messaging_center.h"
#include "platform/uikit/image.h"

namespace {

using namespace bench::bare;

constexpr auto kSendDeadline = std::chrono::milliseconds(50);

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bus_peer: %s\n", why.c_str());
  std::exit(1);
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

struct Receiver {
  long every = 0;
  bool digest = false;
  long taken = 0;
};

int onMessage(sd_bus_message* m, void* userdata, sd_bus_error*) {
  if (!sd_bus_message_is_method_call(m, appsupport::kInterface, appsupport::kMethod)) return 0;
  auto* receiver = static_cast<Receiver*>(userdata);
  ++receiver->taken;
  if (receiver->every > 0 && receiver->taken % receiver->every == 0) {
    const char* sender = sd_bus_message_get_sender(m);
    std::string line = "received ";  // appended: GCC 12 at -O3 misreads "…" + string as an overlapping copy
    line.append(std::to_string(receiver->taken)).append(" ").append(sender ? sender : "?");
    if (receiver->digest) line.append(" ").append(sha256Hex(artworkIn(m)));
    say(line);
  }
  return 1;
}

// Processes the bus until nothing is left, then waits for it or standard input.
bool pump(sd_bus* bus) {
  int r;
  while ((r = sd_bus_process(bus, nullptr)) > 0) {
  }
  if (r < 0) fail("the bus connection failed");
  pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                   {STDIN_FILENO, POLLIN, 0}};
  if (poll(fds, 2, -1) < 0) return true;
  return (fds[1].revents & (POLLIN | POLLHUP)) != 0;
}

int receive(const std::string& name, long every, bool digest) {
  Bus bus = openBus();
  if (!bus) fail("no bus");
  Receiver receiver{every, digest};
  if (sd_bus_add_filter(bus.get(), nullptr, onMessage, &receiver) < 0) fail("cannot add a filter");
  if (sd_bus_request_name(bus.get(), name.c_str(), 0) < 0) fail("cannot own " + name);
  say("ready");
  std::string line;
  for (;;) {
    if (!pump(bus.get())) continue;
    if (!std::getline(std::cin, line)) return 0;
    if (line == "count") {
      while (sd_bus_process(bus.get(), nullptr) > 0) {
      }
      say("count " + std::to_string(receiver.taken));
    } else if (line == "release") {
      if (sd_bus_release_name(bus.get(), name.c_str()) < 0) fail("cannot release " + name);
      say("released");
    } else if (line == "take") {
      if (sd_bus_request_name(bus.get(), name.c_str(), 0) < 0) fail("cannot own " + name);
      say("taken");
    }
  }
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  std::uint8_t chunk[16384];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  ::close(fd);
  return bytes;
}

// The covers in turn, each read on every use and decoded unless it holds the bytes it
// was decoded from when last kept: what the host's fetcher does, with as many kept.
class Covers {
public:
  explicit Covers(std::vector<std::string> paths) : paths_(std::move(paths)) {}

  objc::Ref<UIImage> next() {
    const std::string& path = paths_[next_++ % paths_.size()];
    std::vector<std::uint8_t> bytes = readFile(path);
    auto same = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.path == path; });
    if (same != kept_.end() && same->png == bytes) {
      same->lastUse = ++uses_;
      return same->image;
    }
    objc::Ref<UIImage> image = UIImage::fromPNG(bytes);
    if (!image) return image;
    if (same != kept_.end()) kept_.erase(same);
    if (kept_.size() == kKept)
      kept_.erase(std::min_element(kept_.begin(), kept_.end(),
                                   [](const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; }));
    kept_.push_back({path, std::move(bytes), image, ++uses_});
    return image;
  }

private:
  static constexpr std::size_t kKept = 16;
  struct Kept {
    std::string path;
    std::vector<std::uint8_t> png;
    objc::Ref<UIImage> image;
    std::uint64_t lastUse;
  };
  std::vector<std::string> paths_;
  std::vector<Kept> kept_;
  std::size_t next_ = 0;
  std::uint64_t uses_ = 0;
};

// One announcement's work: the next cover fetched, encoded again, sent.
class Announcer {
public:
  Announcer(std::string center, std::string app, Metadata metadata, std::vector<std::string> covers)
      : bus_(openBus()),
        center_(std::move(center)),
        app_(std::move(app)),
        metadata_(std::move(metadata)),
        covers_(std::move(covers)) {
    if (!bus_) fail("no bus");
  }
  sd_bus* bus() const { return bus_.get(); }

  bool announce() {
    objc::Ref<UIImage> image = covers_.next();
    objc::Ref<NSData> png = image ? UIImagePNGRepresentation(image.get()) : nullptr;
    if (!png) fail("a cover does not decode");
    metadata_.artwork = png->bytes();
    Message m = makeMessage(bus_.get(), center_, kNextTrack, app_, &metadata_);
    return m && sendBounded(bus_.get(), m.get(), Clock::now() + kSendDeadline) == 0;
  }

private:
  static constexpr const char* kNextTrack = PELQUIN_SERVICE_ID "/nextTrack";
  Bus bus_;
  std::string center_, app_;
  Metadata metadata_;
  Covers covers_;
};

int send(Announcer announcer) {
  const char* unique = nullptr;
  sd_bus_get_unique_name(announcer.bus(), &unique);
  say(std::string("ready ") + (unique ? unique : "?"));
  for (std::string line; std::getline(std::cin, line);)
    if (line == "one") say(announcer.announce() ? "sent" : "failed");
  return 0;
}

// The main thread reads the asks and hands each to one worker, which does the work and
// answers: the one hand-off the host makes, from its main thread to its fetcher's.
int pipeline(Announcer announcer) {
  std::mutex lock;
  std::condition_variable asked;
  long pending = 0;    // lock
  bool ended = false;  // lock
  std::thread worker([&] {
    for (;;) {
      {
        std::unique_lock guard(lock);
        asked.wait(guard, [&] { return pending > 0 || ended; });
        if (pending == 0) return;
        --pending;
      }
      say(announcer.announce() ? "sent" : "failed");
    }
  });
  say("ready");
  for (std::string line; std::getline(std::cin, line);) {
    if (line != "one") continue;
    {
      std::lock_guard guard(lock);
      ++pending;
    }
    asked.notify_one();
  }
  {
    std::lock_guard guard(lock);
    ended = true;
  }
  asked.notify_one();
  worker.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "receive" && (argc == 4 || (argc == 5 && std::string_view(argv[4]) == "digest")))
    return receive(argv[2], std::atol(argv[3]), argc == 5);
  if ((mode == "send" || mode == "pipeline") && argc >= 7) {
    Announcer announcer(argv[2], argv[3], Metadata{argv[4], argv[5]},
                        std::vector<std::string>(argv + 6, argv + argc));
    return mode == "send" ? send(std::move(announcer)) : pipeline(std::move(announcer));
  }
  std::fprintf(stderr,
               "usage: bus_peer receive NAME EVERY [digest] | send CENTER APP TITLE SUBTITLE COVER...\n"
               "       | pipeline CENTER APP TITLE SUBTITLE COVER...\n");
  return 2;
}
