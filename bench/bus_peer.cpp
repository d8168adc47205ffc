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
//   bus_peer send CENTER APP TITLE SUBTITLE ARTWORK_BYTES
//                                   prints "ready UNIQUE-NAME"; "one" sends one next-track
//                                   message of that size to CENTER and prints "sent";
//                                   "burst N" sends N back to back and prints "sent N
//                                   failed F"
//   bus_peer pipeline CENTER APP TITLE SUBTITLE COVER...
//                                   prints "ready"; "one" reads the next cover file (in
//                                   turn), decodes it, encodes it again as the library
//                                   does, sends it as one next-track message and prints
//                                   "sent"
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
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

int send(const std::string& center, const std::string& app, const Metadata& metadata) {
  Bus bus = openBus();
  if (!bus) fail("no bus");
  auto sendOne = [&] {
    Message m =
        makeMessage(bus.get(), center, std::string(PELQUIN_SERVICE_ID) + "/nextTrack", app, &metadata);
    return m && sendBounded(bus.get(), m.get(), Clock::now() + kSendDeadline) == 0;
  };
  const char* unique = nullptr;
  sd_bus_get_unique_name(bus.get(), &unique);
  say(std::string("ready ") + (unique ? unique : "?"));
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "one") {
      say(sendOne() ? "sent" : "failed");
    } else if (line.rfind("burst ", 0) == 0) {
      long n = std::atol(line.c_str() + 6), failed = 0;
      for (long i = 0; i < n; ++i) failed += !sendOne();
      say("sent " + std::to_string(n) + " failed " + std::to_string(failed));
    }
  }
  return 0;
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

// What the system does for one announcement, without the platform's objects around it: the
// cover fetched (read and decoded), encoded again, sent.
int pipeline(const std::string& center, const std::string& app, Metadata metadata,
             std::vector<std::string> covers) {
  Bus bus = openBus();
  if (!bus) fail("no bus");
  say("ready");
  std::size_t next = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line != "one") continue;
    objc::Ref<UIImage> image = UIImage::fromPNG(readFile(covers[next++ % covers.size()]));
    objc::Ref<NSData> png = image ? UIImagePNGRepresentation(image.get()) : nullptr;
    if (!png) fail("a cover does not decode");
    metadata.artwork = png->bytes();
    Message m =
        makeMessage(bus.get(), center, std::string(PELQUIN_SERVICE_ID) + "/nextTrack", app, &metadata);
    say(m && sendBounded(bus.get(), m.get(), Clock::now() + kSendDeadline) == 0 ? "sent" : "failed");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "receive" && (argc == 4 || (argc == 5 && std::string_view(argv[4]) == "digest")))
    return receive(argv[2], std::atol(argv[3]), argc == 5);
  if (mode == "send" && argc == 7)
    return send(argv[2], argv[3], Metadata{argv[4], argv[5], std::strtoul(argv[6], nullptr, 10)});
  if (mode == "pipeline" && argc >= 7)
    return pipeline(argv[2], argv[3], Metadata{argv[4], argv[5]},
                    std::vector<std::string>(argv + 6, argv + argc));
  std::fprintf(stderr,
               "usage: bus_peer receive NAME EVERY [digest] | send CENTER APP TITLE SUBTITLE ARTWORK_BYTES\n"
               "       | pipeline CENTER APP TITLE SUBTITLE COVER...\n");
  return 2;
}
