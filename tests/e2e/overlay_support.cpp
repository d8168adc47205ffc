/*
 * Talks to the service from outside the host app: it builds bus messages by hand and sends them
 * over a connection of its own, and fetches pages over a plain loopback socket. startOverlay
 * leaves the listener's port in port_, for httpGet, which builds a request for httpExchange, which
 * connects through connectLoopback. A bus call or a cover that fails is recorded as a failed
 * expectation and the test goes on, while a connection that cannot be made throws.
 */
#include "tests/e2e/overlay_support.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/uikit/image.h"
#include "tests/e2e/service_names.h"

namespace e2e {

namespace {

// Writes the body "sa{sv}": the message's name, then a dictionary with "app" and, when there is a
// track, "metadata". r carries the first negative result past the remaining steps to the caller,
// so nothing is appended after a failure.
int appendTrack(sd_bus_message* m, const std::string& app, const std::optional<Announcer::Track>& track) {
  int r = sd_bus_message_append(m, "s", kNextTrack);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_append(m, "{sv}", "app", "s", app.c_str());
  if (r >= 0 && track) {
    // The value is itself a dictionary of two or three entries, so entry, variant and array are
    // opened one by one and must be closed in the reverse order.
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", "metadata");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a{sv}");
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(m, "{sv}", "title", "s", track->title.c_str());
    if (r >= 0) r = sd_bus_message_append(m, "{sv}", "subtitle", "s", track->subtitle.c_str());
    // Without a PNG the key is left out; an empty string in png would still send "artwork", with
    // no bytes in it.
    if (r >= 0 && track->png) {
      r = sd_bus_message_open_container(m, 'e', "sv");
      if (r >= 0) r = sd_bus_message_append(m, "s", "artwork");
      if (r >= 0) r = sd_bus_message_open_container(m, 'v', "ay");
      if (r >= 0) r = sd_bus_message_append_array(m, 'y', track->png->data(), track->png->size());
      if (r >= 0) r = sd_bus_message_close_container(m);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

}  // namespace

Announcer::Announcer(const std::string& address) {
  // A connection to a bus daemon has to say Hello before anything else, and sd_bus_start does so
  // only when marked as a bus client first.
  if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
      sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
    throw std::runtime_error("cannot connect to " + address);
}

// Flushes before it closes, so messages still queued go out.
Announcer::~Announcer() { sd_bus_flush_close_unref(bus_); }

// The clock starts once the message is built, so the result is the round trip with waitReply, and
// otherwise only the time to hand the message over.
std::chrono::microseconds Announcer::announce(const std::string& app, const std::optional<Track>& track,
                                              bool waitReply) {
  sd_bus_message* m = nullptr;
  EXPECT_GE(sd_bus_message_new_method_call(bus_, &m, PELQUIN_SERVICE_ID, "/org/pelquin/MessagingCenter",
                                           "org.pelquin.MessagingCenter", "Message"),
            0);
  EXPECT_GE(appendTrack(m, app, track), 0);
  auto start = std::chrono::steady_clock::now();
  if (waitReply) {
    sd_bus_error error{};
    sd_bus_message* reply = nullptr;
    // The timeout is in microseconds: ten seconds. After a failure reply is still null, which the
    // unref below accepts.
    EXPECT_GE(sd_bus_call(bus_, m, 10'000'000, &error, &reply), 0) << (error.message ? error.message : "");
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
  } else {
    // Tells the service that no answer is wanted. The flush then writes the message out now, as no
    // event loop runs here to do it later.
    sd_bus_message_set_expect_reply(m, 0);
    EXPECT_GE(sd_bus_send(bus_, m, nullptr), 0);
    sd_bus_flush(bus_);
  }
  sd_bus_message_unref(m);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

void Announcer::registration(const std::string& app) {
  sd_bus_message* m = nullptr;
  EXPECT_GE(sd_bus_message_new_method_call(bus_, &m, PELQUIN_SERVICE_ID, "/org/pelquin/MessagingCenter",
                                           "org.pelquin.MessagingCenter", "Message"),
            0);
  // The 1 is the number of dictionary entries that follow, which sd-bus wants before the first of
  // them.
  EXPECT_GE(sd_bus_message_append(m, "sa{sv}", kRegisterApp, 1, "app", "s", app.c_str()), 0);
  sd_bus_message_set_expect_reply(m, 0);
  EXPECT_GE(sd_bus_send(bus_, m, nullptr), 0);
  sd_bus_flush(bus_);
  sd_bus_message_unref(m);
}

// Calls the daemon itself and blocks for the answer, so it works with no service running; the id
// that comes back is dropped.
void Announcer::routed() {
  sd_bus_error error{};
  sd_bus_message* reply = nullptr;
  EXPECT_GE(sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetId", &error, &reply, ""),
            0);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
}

// Reads at least once, even with no patience, and hands `done` an empty optional while the file is
// missing. Running out of time is not reported, so the caller has to check what it gets.
std::optional<std::string> readOnce(const std::filesystem::path& path,
                                    const std::function<bool(const std::optional<std::string>&)>& done,
                                    std::chrono::milliseconds patience) {
  auto until = std::chrono::steady_clock::now() + patience;
  std::optional<std::string> held = readWhole(path);
  while (!done(held) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    held = readWhole(path);
  }
  return held;
}

// Names match whatever their case, and the first match wins; a missing header gives "". In
// "Content-Type: text/html" the colon is at 12 and the value is taken from 14. The status line has
// no colon and is passed over.
std::string HttpReply::header(const std::string& name) const {
  std::istringstream lines(headers);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos || line.size() < colon) continue;
    std::string key = line.substr(0, colon);
    bool same = key.size() == name.size();
    for (std::size_t i = 0; same && i < key.size(); ++i) same = std::tolower(key[i]) == std::tolower(name[i]);
    if (same) return line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return "";
}

sim::UniqueFd connectLoopback(std::uint16_t port) {
  sim::UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  return fd;
}

// One deadline covers the whole answer, so a server that trickles bytes cannot stretch it. What
// arrived by then is still parsed, so a body may be cut short.
HttpReply httpExchange(std::uint16_t port, const std::string& request, std::chrono::milliseconds timeout) {
  sim::UniqueFd fd = connectLoopback(port);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (std::size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE that would
    // end the test program.
    ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before it has read it all
    sent += static_cast<std::size_t>(n);
  }
  std::string text;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[16384];
    ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  HttpReply reply;
  auto end = text.find("\r\n\r\n");
  // Status stays 0 unless the text starts as HTTP/1 and its headers are complete.
  if (text.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return reply;
  // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 404 Not Found" gives 404.
  reply.status = std::atoi(text.c_str() + 9);
  reply.headers = text.substr(0, end);
  reply.body = text.substr(end + 4);
  return reply;
}

// "Connection: close" makes the server end the stream, which is how httpExchange knows the answer
// is complete before its timeout.
HttpReply httpGet(std::uint16_t port, const std::string& target, const std::optional<std::string>& host) {
  std::string hostHeader = host.value_or("127.0.0.1:" + std::to_string(port));
  return httpExchange(port,
                      "GET " + target + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nConnection: close\r\n\r\n");
}

// Port 0 lets the system pick a free one. Waiting for the "serving" line also waits until the
// listener is up; the number follows the 25 characters of the prefix, and atoi stops at whatever
// comes after it.
Service OverlayTest::startOverlay(std::vector<std::string> extra, std::vector<std::string> env) {
  extra.insert(extra.begin(), {"--http", "127.0.0.1:0"});
  Service service = startService(std::move(extra), env);
  std::string serving = service.process().readLine(ChildProcess::Stream::Err, kPatience).value_or("");
  const std::string prefix = "serving http://127.0.0.1:";
  EXPECT_EQ(serving.rfind(prefix, 0), 0U) << serving;
  if (serving.rfind(prefix, 0) == 0)
    port_ = static_cast<std::uint16_t>(std::atoi(serving.c_str() + prefix.size()));
  return service;
}

// An empty file gives an empty string, not an empty optional.
std::optional<std::string> readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Decodes, scales and encodes again with the platform's own image code, to compare with artwork
// byte for byte. Returns "" after a failed expectation.
std::string coverAsSent(const std::filesystem::path& sample) {
  std::string bytes = readWhole(sample).value_or("");
  auto image = UIImage::fromPNG({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  auto png = image ? UIImagePNGRepresentation(image->scaledTo(60, 60).get()) : objc::Ref<NSData>();
  EXPECT_TRUE(png) << sample;
  if (!png) return {};
  return {reinterpret_cast<const char*>(png->bytes().data()), png->bytes().size()};
}

}  // namespace e2e
