// The HTTP server's bounds on connections that never finish their headers, with limits
// small enough to reach: a trickle of header bytes is ended at the headers' deadline,
// and a limit held by such connections still lets a new request in.
#include "desktop/overlay/http_daemon.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class Plain final : public ctl::HttpRoutes {
public:
  MHD_Result answer(MHD_Connection* connection, std::string_view, std::string_view) override {
    return ctl::answerText(connection, 200, "text/plain", "ok");
  }
};

sim::UniqueFd loopbackListener(std::uint16_t& port) {
  sim::UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::listen(fd.get(), 64), 0);
  EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  port = ntohs(address.sin_port);
  return fd;
}

sim::UniqueFd connectTo(std::uint16_t port) {
  sim::UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Whether the server ended the connection (end of file or an error) within `within`.
bool endedWithin(int fd, std::chrono::milliseconds within) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(within.count())) != 1) return false;
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// The status line of a whole GET on a new connection, or "" when none came in time.
std::string statusOfGet(std::uint16_t port, std::chrono::milliseconds within) {
  sim::UniqueFd fd = connectTo(port);
  std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return "";
  pollfd p{fd.get(), POLLIN, 0};
  std::string answer(256, '\0');
  if (::poll(&p, 1, static_cast<int>(within.count())) != 1) return "";
  ssize_t n = ::recv(fd.get(), answer.data(), answer.size(), 0);
  answer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return answer.substr(0, answer.find("\r\n"));
}

TEST(HttpDaemon, ConnectionsThatNeverFinishTheirHeadersAreBounded) {
  struct Case {
    const char* what;
    ctl::HttpLimits limits;
    int holders;
    bool trickle;             // a header byte every 100 ms, so never idle
    bool endedByTheDeadline;  // every holder ended by the deadline (plus slack)
  };
  const Case cases[] = {
      {"headers sent a byte at a time", {64, 1000ms}, 3, true, true},
      // A deadline far away: only making room lets the new request in.
      {"the connection limit held by silent connections", {8, 60000ms}, 8, false, false},
      {"the connection limit held by trickling connections", {8, 60000ms}, 8, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plain routes;
    std::uint16_t port = 0;
    ctl::HttpDaemon daemon(loopbackListener(port), routes, c.limits);
    std::vector<sim::UniqueFd> holders;
    const std::string start = "GET / HTTP/1.1\r\nX-Slow: ";
    for (int i = 0; i < c.holders; ++i) {
      holders.push_back(connectTo(port));
      if (c.trickle) ::send(holders.back().get(), start.data(), start.size(), MSG_NOSIGNAL);
    }
    std::atomic<bool> done{false};
    std::thread trickler([&] {
      while (c.trickle && !done) {
        for (auto& fd : holders) ::send(fd.get(), "a", 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(100ms);
      }
    });
    std::this_thread::sleep_for(300ms);  // the holders are the oldest
    EXPECT_EQ(statusOfGet(port, 5000ms), "HTTP/1.1 200 OK") << "a new request got no answer";
    if (c.endedByTheDeadline) {
      for (auto& fd : holders) EXPECT_TRUE(endedWithin(fd.get(), c.limits.headerDeadline + 3000ms));
    } else {
      EXPECT_TRUE(endedWithin(holders.front().get(), 1000ms)) << "the oldest holder made room";
    }
    done = true;
    trickler.join();
  }
}

}  // namespace
