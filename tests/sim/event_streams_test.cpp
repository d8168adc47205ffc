// The overlay's event streams on a daemon of the test's own: every stream gets each
// event after its first text, the oldest gives way past the limit of streams, one that
// is not read is ended without holding the others, and ending them all ends each.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "desktop/overlay/event_streams.h"
#include "desktop/overlay/http_address.h"
#include "desktop/overlay/http_daemon.h"

namespace {

using StreamClock = std::chrono::steady_clock;

class StreamRoutes final : public ctl::HttpRoutes {
public:
  explicit StreamRoutes(ctl::EventStreams& streams) : streams_(streams) {}
  MHD_Result answer(MHD_Connection* connection, std::string_view, std::string_view) override {
    MHD_Response* response = streams_.open(connection, "event: first\n\n");
    if (!response) return ctl::answerText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "text/plain", "ended\n");
    return ctl::answerWith(connection, MHD_HTTP_OK, "text/event-stream", response);
  }

private:
  ctl::EventStreams& streams_;
};

// One client of /events, read as far as it has come.
class StreamClient {
public:
  StreamClient(std::uint16_t port, int receiveBuffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receiveBuffer) ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_.get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL);
  }
  // Reads until `text` has come, the stream ended, or 5 s passed.
  bool waitFor(const std::string& text) {
    for (auto end = StreamClock::now() + std::chrono::seconds(5); received_.find(text) == std::string::npos;)
      if (!readSome(end)) return false;
    return true;
  }
  // Reads to the stream's end; false when it has not ended within 5 s.
  bool ends() {
    for (auto end = StreamClock::now() + std::chrono::seconds(5); !ended_;)
      if (!readSome(end)) return ended_;
    return true;
  }
  const std::string& received() const { return received_; }

private:
  bool readSome(StreamClock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - StreamClock::now()).count();
    pollfd p{fd_.get(), POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[65536];
    ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n <= 0) return !(ended_ = true);
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  sim::UniqueFd fd_;
  std::string received_;
  bool ended_ = false;
};

class EventStreamsTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto [socket, port] = ctl::listenAt(ctl::parseHttpAddress("127.0.0.1:0", false));
    port_ = port;
    daemon_ = std::make_unique<ctl::HttpDaemon>(std::move(socket), routes_);
  }
  void TearDown() override {
    streams_.endAll();
    daemon_.reset();
  }
  // Opens `count` streams, each once it has its first text.
  std::vector<std::unique_ptr<StreamClient>> open(std::size_t count, int receiveBuffer = 0) {
    std::vector<std::unique_ptr<StreamClient>> clients;
    for (std::size_t i = 0; i < count; ++i) {
      clients.push_back(std::make_unique<StreamClient>(port_, receiveBuffer));
      EXPECT_TRUE(clients.back()->waitFor("event: first")) << "stream " << i;
    }
    return clients;
  }

  ctl::EventStreams streams_;
  StreamRoutes routes_{streams_};
  std::uint16_t port_ = 0;
  std::unique_ptr<ctl::HttpDaemon> daemon_;
};

TEST_F(EventStreamsTest, EachStreamGetsEveryEventAfterItsFirstText) {
  auto clients = open(3);
  for (const char* event : {"event: next\ndata: 1\n\n", "event: next\ndata: 2\n\n"}) streams_.publish(event);
  for (auto& client : clients) {
    EXPECT_TRUE(client->waitFor("data: 2")) << client->received();
    auto first = client->received().find("event: first");
    auto one = client->received().find("data: 1");
    EXPECT_LT(first, one);
    EXPECT_LT(one, client->received().find("data: 2"));
  }
}

TEST_F(EventStreamsTest, StreamsEndWhenTheyMustAndOnlyThen) {
  struct Case {
    const char* what;
    std::size_t streams;
    std::size_t expectEnded;  // of the first ones opened
  };
  const Case cases[] = {
      {"at the limit none ends", ctl::EventStreams::kMaxStreams, 0},
      {"one past the limit ends the oldest", ctl::EventStreams::kMaxStreams + 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto clients = open(c.streams);
    streams_.publish("event: next\ndata: after\n\n");
    for (std::size_t i = 0; i < clients.size(); ++i) {
      bool ended = i < c.expectEnded;
      if (ended) {
        EXPECT_TRUE(clients[i]->ends()) << "stream " << i;
      } else {
        EXPECT_TRUE(clients[i]->waitFor("data: after")) << "stream " << i;
      }
    }
    clients.clear();
    // The streams of this case are gone once written to.
    streams_.heartbeat();
  }
}

TEST_F(EventStreamsTest, AStreamNotReadIsEndedAndTheOthersGoOn) {
  auto deaf = open(1, 4096);
  auto reader = open(1);
  // Paced to what the reader takes: its stream never holds more than a few events.
  std::size_t published = 0;
  for (int i = 0; i < 8192; ++i) {
    const std::string event = "event: next\ndata: " + std::to_string(i) + std::string(1024, 'x') + "\n\n";
    streams_.publish(event);
    published += event.size();
    if (i % 32 == 31) {
      ASSERT_TRUE(reader[0]->waitFor("data: " + std::to_string(i) + "x")) << i;
    }
  }
  streams_.publish("event: next\ndata: last\n\n");
  EXPECT_TRUE(reader[0]->waitFor("data: last")) << "the reader keeps up";
  EXPECT_TRUE(deaf[0]->ends()) << "the stream not read is ended";
  EXPECT_LT(deaf[0]->received().size(), published) << "and what it missed is not kept";
}

TEST_F(EventStreamsTest, EndingAllEndsEachStreamAndRefusesNewOnes) {
  auto clients = open(2);
  streams_.endAll();
  for (auto& client : clients) EXPECT_TRUE(client->ends());
  StreamClient late(port_);
  EXPECT_TRUE(late.waitFor("503")) << late.received();
}

}  // namespace
