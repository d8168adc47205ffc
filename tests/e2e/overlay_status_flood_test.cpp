// /status.json asked by clients that never read the answer, with more state than the page
// shows: the page's memory stays bounded, and the page is served again within a second
// of the burst's end.
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "tests/e2e/bus_client.h"
#include "tests/e2e/overlay_support.h"
#include "tests/e2e/process_memory.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

class OverlayStatusFlood : public OverlayTest {};

// A complete request with the right Host, so the server has a full answer to send to a client that
// will not read it.
std::string statusRequest(std::uint16_t port) {
  return "GET /status.json HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

TEST_F(OverlayStatusFlood, UnreadAnswersCostBoundedMemoryAndTheBurstAtMostASecond) {
  struct Case {
    const char* what;
    bool holdOpen;  // the connections stay open, unread, until the test ends
  };
  const Case cases[] = {{"4 clients closing each request unread for 5 s", false},
                        {"300 connections asking and never reading", true}};
  // Each case starts its own service, so the peak read at the end owes nothing to the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Service service = startOverlay();
    BusClient filler(bus().address());
    // 30 titles of 1 MiB each are far more than the 4 MiB the answer may hold, so some apps have
    // to be left out and counted in appsLeftOut.
    for (int i = 0; i < 30; ++i)
      filler.sendTitle("com.example.app" + std::to_string(i), std::string(1 << 20, 'x'));
    ASSERT_TRUE(filler.registrationTaken("com.example.filled"));
    HttpReply first = httpGet(port(), "/status.json");
    ASSERT_EQ(first.status, 200) << "more state than the page shows is cut to fit";
    Json cut = Json::parse(first.body);
    EXPECT_GT(cut.value("appsLeftOut", 0), 0);
    EXPECT_LE(first.body.size(), 4u << 20);
    // Measured after one full answer, so the baseline already includes the state and the cost of
    // building it once.
    std::size_t before = residentBytes(service.process().pid());

    std::vector<sim::UniqueFd> held;
    if (c.holdOpen) {
      for (int i = 0; i < 300; ++i) {
        held.push_back(connectLoopback(port()));
        int small = 4096;
        ::setsockopt(held.back().get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        std::string request = statusRequest(port());
        ::send(held.back().get(), request.data(), request.size(), MSG_NOSIGNAL);
      }
    } else {
      std::vector<std::thread> askers;
      for (int t = 0; t < 4; ++t)
        askers.emplace_back([&] {
          // Each turn closes its connection without reading, so answers keep being asked for by
          // clients already gone.
          for (auto end = Clock::now() + 5s; Clock::now() < end;) {
            sim::UniqueFd fd = connectLoopback(port());
            std::string request = statusRequest(port());
            ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
          }
        });
      for (auto& asker : askers) asker.join();
    }
    // The clock starts when the burst is over, but in the second case the 300 connections are
    // still open and unread.
    auto ended = Clock::now();
    EXPECT_EQ(httpGet(port(), "/").status, 200);
    EXPECT_EQ(httpGet(port(), "/status.json").status, 200);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended);
    EXPECT_LT(took.count(), 1000 * kSlowerBy) << "the page after the burst";
    std::size_t peak = peakResidentBytes(service.process().pid());
    // If every one of 300 unread answers kept its own 4 MiB, that would be about 1,200 MiB; growth
    // must stay under 256 MiB, times kHeavierBy.
    EXPECT_LT(peak, before + (256u << 20) * kHeavierBy) << "from " << before << " bytes";
  }
}

}  // namespace
}  // namespace e2e
