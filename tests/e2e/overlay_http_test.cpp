// listen --http: only its own paths, only to its own Host names, every text escaped,
// the event stream pushing each announcement, addresses off loopback refused unless
// asked twice, and hostile clients that leave the page and the bus answered.
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "tests/e2e/overlay_support.h"

namespace e2e {
namespace {

// One /events stream, read event by event.
class EventStream {
public:
  // The request goes out at once and the reply's own headers are not read here: they land in
  // buffer_ ahead of the first event, where next() skips them by searching for the event's
  // opening.
  explicit EventStream(std::uint16_t port) : fd_(connectLoopback(port)) {
    std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    ::send(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL);
  }
  // The data of the next "next" event, or nothing when none comes in time.
  std::optional<Json> next(std::chrono::milliseconds timeout = kPatience) {
    // The deadline is fixed once, so a stream that trickles in other bytes cannot stretch the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto start = buffer_.find("event: next\ndata: ");
      // An event counts once its closing blank line is in too. Without a start, end is npos as
      // well and more is read; a half-received event stays in buffer_ for the next round.
      auto end = start == std::string::npos ? start : buffer_.find("\n\n", start);
      if (end != std::string::npos) {
        // The opening, "event: next\ndata: ", is 18 characters. With it at 0 and data of {}, the
        // blank line is at 20, so substr(18, 2) gives the two braces.
        std::string data = buffer_.substr(start + 18, end - start - 18);
        // Everything up to the blank line goes, skipped headers included; events that came in the
        // same chunk stay for the next call.
        buffer_.erase(0, end + 2);
        EXPECT_EQ(data.find('\n'), std::string::npos) << "one data line";
        return Json::parse(data);
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_.get(), POLLIN, 0};
      // The time left is tested before poll is called, because poll takes a negative timeout as no
      // limit and would wait forever.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[8192];
      ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
      // Zero means the server closed the stream, below zero an error; the caller sees both as it
      // sees a timeout, as nothing.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // What has arrived but was not taken by next(), printed when an expected event is absent.
  const std::string& received() const { return buffer_; }

private:
  sim::UniqueFd fd_;
  std::string buffer_;
};

class OverlayHttp : public OverlayTest {};

TEST_F(OverlayHttp, OnlyItsOwnPathsToItsOwnHostNames) {
  Service service = startOverlay();
  Announcer announcer(bus().address());
  std::string png = coverAsSent(cover(3));
  announcer.announce(kStreamApp, Announcer::Track{"<img src=x onerror=alert(1)>", "A & B", png});
  // Waiting for the line keeps the requests below from racing the announcement they rely on.
  ASSERT_TRUE(service.next());
  std::string own = "127.0.0.1:" + std::to_string(port());
  struct Case {
    std::string target;
    std::string host;
    int status;
    std::string type;
  };
  // An empty type leaves Content-Type unchecked. The 404 rows come with the right Host, so the
  // path alone refuses them; the 421 rows ask for paths that exist, so the Host alone does, be it
  // by name, by a port one off, by no port or by another loopback address.
  const Case cases[] = {
      {"/", own, 200, "text/html; charset=utf-8"},
      {"/?app=com.example.Stream&size=40", own, 200, "text/html; charset=utf-8"},
      {"/status.json", own, 200, "application/json"},
      {"/artwork/com.example.Stream.png", own, 200, "image/png"},
      {"/artwork/com.example.Other.png", own, 404, ""},
      {"/artwork/..png", own, 404, ""},
      {"/artwork/../status.json", own, 404, ""},
      {"/artwork/%2e%2e.png", own, 404, ""},
      {"/artwork/a%2fb.png", own, 404, ""},
      {"/artwork/com.example.Stream.png%00.txt", own, 404, ""},
      {"/%2e%2e/%2e%2e/etc/passwd", own, 404, ""},
      {"/../../etc/passwd", own, 404, ""},
      {"//status.json", own, 404, ""},
      {"/status.json/", own, 404, ""},
      {"/index.html", own, 404, ""},
      {"/", "localhost:" + std::to_string(port()), 200, ""},
      {"/", "[::1]:" + std::to_string(port()), 200, ""},
      {"/", "rebound.example:" + std::to_string(port()), 421, ""},
      {"/status.json", "127.0.0.1:" + std::to_string(port() + 1), 421, ""},
      {"/status.json", "127.0.0.1", 421, ""},
      {"/status.json", "127.0.0.2:" + std::to_string(port()), 421, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " Host: " + c.host);
    HttpReply reply = httpGet(port(), c.target, c.host);
    EXPECT_EQ(reply.status, c.status);
    if (!c.type.empty()) {
      EXPECT_EQ(reply.header("Content-Type"), c.type);
    }
    // Asked of every case, so the refusals must carry these headers as well as the pages.
    EXPECT_NE(reply.header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    // JSON is exempt because the title belongs there as plain data: the check after the loop wants
    // the same markup back unchanged.
    if (reply.header("Content-Type") != "application/json") {
      EXPECT_EQ(reply.body.find("<img src=x"), std::string::npos) << "the title is never markup";
    }
  }
  Json status = Json::parse(httpGet(port(), "/status.json").body);
  EXPECT_EQ(status["apps"][kStreamApp]["next"].value("title", ""), "<img src=x onerror=alert(1)>");
  EXPECT_TRUE(httpGet(port(), "/artwork/com.example.Stream.png").body == png);
  // With no Host at all, which HTTP/1.0 permits, the answer is the same 421 as for a wrong one.
  HttpReply noHost = httpExchange(port(), "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(noHost.status, 421);
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
    HttpReply reply = httpExchange(port(), std::string(method) + " / HTTP/1.1\r\nHost: " + own +
                                               "\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbody");
    EXPECT_EQ(reply.status, 405) << method;
    EXPECT_EQ(reply.header("Allow"), "GET, HEAD") << method;
  }
}

TEST_F(OverlayHttp, StatusIsWhatStatusSaysAndEventsCarryEachAnnouncementEscaped) {
  Service service = startOverlay({"--nothing-next", "Quiet \"now\""});
  Announcer announcer(bus().address());
  announcer.registration(kStreamApp);
  announcer.announce(kStreamApp, Announcer::Track{"First", "One", std::nullopt});
  ASSERT_TRUE(service.next());
  // The registration prints a line of its own before the title's, so two are taken. It uses a
  // sequence number too, which is why the first title is expected as 2.
  ASSERT_TRUE(service.next());
  // Opened after the announcement, so the first event has to be the state already held; the later
  // ones are pushed while the stream is open.
  EventStream stream(port());
  auto first = stream.next();
  ASSERT_TRUE(first) << stream.received();
  EXPECT_EQ(*first, (Json{{"app", kStreamApp},
                          {"sequence", 2},
                          {"nothingNext", false},
                          {"text", "First"},
                          {"subtitle", "One"},
                          {"cover", false}}));

  // Each piece could break a different layer: the newline would end the event's data line, the
  // closing tag a script, the quotes a JSON string, and the bytes e2 80 a8 are U+2028, a line
  // separator. Once parsed, the text must equal this one exactly.
  const std::string odd = "Line\nbreak </script><b>\"quoted\"</b> \xe2\x80\xa8 caf\xc3\xa9";
  announcer.announce(kStreamApp, Announcer::Track{odd, "x\r\ny", coverAsSent(cover(1))});
  ASSERT_TRUE(service.next());
  auto second = stream.next();
  ASSERT_TRUE(second) << stream.received();
  EXPECT_EQ(second->value("text", ""), odd);
  EXPECT_EQ(second->value("subtitle", ""), "x\r\ny");
  EXPECT_TRUE(second->value("cover", false));
  announcer.announce(kStreamApp, std::nullopt);
  ASSERT_TRUE(service.next());
  auto third = stream.next();
  ASSERT_TRUE(third) << stream.received();
  // With nothing next, the text is the one given to --nothing-next above, its quotes intact.
  EXPECT_EQ(third->value("text", ""), "Quiet \"now\"");
  EXPECT_TRUE(third->value("nothingNext", false));
  EXPECT_EQ(httpGet(port(), "/artwork/com.example.Stream.png").status, 404) << "nothing is next: no cover";
  // A title longer than a page shows is cut in the event, at a character's start.
  announcer.announce(kStreamApp,
                     Announcer::Track{std::string(5000, 'a') + "\xc3\xa9" + std::string(5000, 'b'), "", {}});
  ASSERT_TRUE(service.next());
  auto long_ = stream.next();
  ASSERT_TRUE(long_);
  // 5000 + 2 + 5000 bytes went in; at most 1027 may come out.
  EXPECT_LE(long_->value("text", "").size(), 1024U + 3);

  Json page = Json::parse(httpGet(port(), "/status.json").body);
  Run status = pelquinctlRun({"status", "--json"});
  ASSERT_EQ(status.status, 0) << status.err;
  Json told = Json::parse(status.out);
  // secondsAgo depends on the moment each of the two was asked, so it is dropped before the page
  // and the command are compared whole.
  for (Json* j : {&page, &told}) (*j)["apps"][kStreamApp].erase("secondsAgo");
  EXPECT_EQ(page, told);
}

TEST_F(OverlayHttp, AnAddressOffLoopbackIsRefusedUnlessAskedTwice) {
  // Addresses off loopback and a host name stand beside malformed ones: no port, a port above
  // 65535, no host, a negative port, an unclosed bracket. All end the same way, with status 2 and
  // exactly one line on stderr.
  const char* refused[] = {"0.0.0.0:0",       "192.0.2.1:0", "[::]:0",       "example.com:80", "127.0.0.1",
                           "127.0.0.1:70000", ":80",         "127.0.0.1:-1", "[::1:0"};
  for (const char* address : refused) {
    Run run = pelquinctlRun({"listen", "--http", address});
    EXPECT_EQ(run.status, 2) << address;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << address << ": " << run.err;
  }
  // The second flag without --http is refused as well.
  Run alone = pelquinctlRun({"listen", "--http-allow-remote"});
  EXPECT_EQ(alone.status, 2) << alone.err;

  // A port another program serves: said with the port, status 1.
  sim::UniqueFd taken{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  // The port stays 0, so bind picks a free one and getsockname reads it back. The socket lives to
  // the end of the test, which keeps that port busy while the command tries it.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr*>(&at), size), 0);
  ASSERT_EQ(::listen(taken.get(), 1), 0);
  ::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&at), &size);
  const std::string busy = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
  Run clash = pelquinctlRun({"listen", "--http", busy});
  EXPECT_EQ(clash.status, 1);
  EXPECT_EQ(clash.err, "pelquinctl: listen: cannot serve --http at " + busy + ": Address already in use\n");

  // Started by hand to read the two stderr lines in order: the port asked for is 0, so the real
  // one is known only from the second line.
  std::vector<std::string> argv{pelquinctl().string(), "listen", "--http", "0.0.0.0:0",
                                "--http-allow-remote"};
  Service service(std::make_unique<ChildProcess>(argv, environment()));
  ASSERT_EQ(service.process().readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
            "listening on " PELQUIN_SERVICE_ID);
  std::string serving = service.process().readLine(ChildProcess::Stream::Err, kPatience).value_or("");
  ASSERT_EQ(serving.rfind("serving http://0.0.0.0:", 0), 0U) << serving;
  // The prefix checked above is 23 characters long, so atoi starts at the port's first digit and
  // stops at whatever follows the number.
  auto port = static_cast<std::uint16_t>(std::atoi(serving.c_str() + 23));
  EXPECT_EQ(httpGet(port, "/").status, 200);
  EXPECT_EQ(httpGet(port, "/", "10.1.2.3:" + std::to_string(port)).status, 200) << "one of its addresses";
  EXPECT_EQ(httpGet(port, "/", "rebound.example:" + std::to_string(port)).status, 421) << "never a name";
}

// Connections that each hold a descriptor of the test: the soft limit raised to fit.
void allowDescriptors(rlim_t count) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // The soft limit is only ever raised, and no further than the hard one, which an unprivileged
  // process cannot pass.
  if (limit.rlim_cur < count) limit.rlim_cur = std::min(count, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(OverlayHttp, HostileClientsLeaveThePageAndTheBusAnswered) {
  // Raised before the service starts, since a child process inherits its parent's limits.
  allowDescriptors(4096);
  Service service = startOverlay();
  Announcer announcer(bus().address());
  announcer.announce(kStreamApp, Announcer::Track{"Before", "Them", coverAsSent(cover(1))});
  ASSERT_TRUE(service.next());

  // Holding the descriptors here keeps the connections open until the test ends.
  std::vector<sim::UniqueFd> idle;
  for (int i = 0; i < 1000; ++i) idle.push_back(connectLoopback(port()));
  // Half a request, never finished.
  for (int i = 0; i < 20; ++i) {
    idle.push_back(connectLoopback(port()));
    // No blank line ends these headers, so the server is left waiting for the rest.
    const char* start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    ::send(idle.back().get(), start, std::strlen(start), MSG_NOSIGNAL);
  }
  // A stream whose reader never reads, on a small receive buffer.
  {
    // Made by hand because the receive buffer must be small before connect, when the window is
    // agreed on; connectLoopback hands back a socket already connected.
    sim::UniqueFd deaf{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    int small = 4096;
    ::setsockopt(deaf.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(deaf.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n";
    ::send(deaf.get(), request.data(), request.size(), MSG_NOSIGNAL);
    // Moved out of the block, or the stream would close at its end and no longer be an unread one.
    idle.push_back(std::move(deaf));
  }
  // Pages gone while their streams wait: the listener cannot tell until it writes.
  for (int i = 0; i < 300; ++i) {
    // Closed at the end of each turn, right after its request is sent and with nothing read.
    sim::UniqueFd gone = connectLoopback(port());
    std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n";
    ::send(gone.get(), request.data(), request.size(), MSG_NOSIGNAL);
  }
  // Headers far beyond what a request may hold, and paths that climb.
  std::string huge = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  // Each filler line is 74 to 77 bytes, so 4000 of them come to about 307,000.
  for (int i = 0; i < 4000; ++i)
    huge += "X-Filler-" + std::to_string(i) + ": " + std::string(60, 'f') + "\r\n";
  // The blank line completes the request, so its size and not a missing end is what gets it
  // refused.
  huge += "\r\n";
  // Taking in a flood of 1,300 connections at once takes the server a moment (about
  // 0.1 s here); what is bounded is a new client's wait while they stay.
  ASSERT_EQ(httpGet(port(), "/").status, 200);
  // Runs beside the announcements below, so their times are taken under this load; huge is shared
  // by reference and must outlive the join.
  std::thread attackers([&] {
    for (int i = 0; i < 20; ++i) {
      HttpReply reply = httpExchange(port(), huge, 2000ms);
      EXPECT_NE(reply.status, 200) << "a request of 300 KB of headers is refused";
      EXPECT_EQ(httpGet(port(), "/artwork/%2e%2e%2f%2e%2e%2fetc%2fpasswd.png").status, 404);
    }
  });
  // Announcements that fill the deaf stream's share, each answered on the bus in time.
  std::vector<std::chrono::microseconds> busAnswers, pageAnswers;
  for (int i = 0; i < 200; ++i) {
    // Passing true makes announce return how long the answer took. Each message carries about
    // 2,000 bytes, so 200 of them make some 400 KB for a reader whose buffer was set to 4096.
    busAnswers.push_back(announcer.announce(kStreamApp,
                                            Announcer::Track{std::string(1000, 'x') + std::to_string(i),
                                                             std::string(1000, 'y'), std::nullopt},
                                            true));
    ASSERT_TRUE(service.next());
    // One page request for every ten announcements, 20 samples in all.
    if (i % 10 == 0) {
      auto start = std::chrono::steady_clock::now();
      HttpReply page = httpGet(port(), "/", std::nullopt);
      pageAnswers.push_back(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
      EXPECT_EQ(page.status, 200);
    }
  }
  attackers.join();
  // The bounds are in microseconds and hold for each sample, not for an average: 50 ms on the bus,
  // 100 ms for the page.
  for (auto took : busAnswers)
    EXPECT_LE(took.count(), 50'000) << "a bus message answered in " << took.count() << " µs";
  for (auto took : pageAnswers)
    EXPECT_LE(took.count(), 100'000) << "the page served in " << took.count() << " µs";
  EventStream fresh(port());
  auto latest = fresh.next();
  ASSERT_TRUE(latest);
  // One announcement before the clients came and 200 during make 201: none was lost or counted
  // twice, and a new stream starts from the latest.
  EXPECT_EQ(latest->value("sequence", 0), 201);
}

}  // namespace
}  // namespace e2e
