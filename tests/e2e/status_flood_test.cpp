// Status asked by many at once, or by a client that never reads its answers, with as much
// state as one answer holds: the listener's memory stays bounded, and every other
// client's message is taken as it comes.
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>

#include "tests/e2e/bus_client.h"
#include "tests/e2e/process_memory.h"
#include "tests/e2e/system.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A connection that sends Status calls and never reads a byte of what comes back.
class DeafAsker {
public:
  explicit DeafAsker(const std::string& address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
      throw std::runtime_error("cannot connect to " + address);
  }
  ~DeafAsker() { sd_bus_close_unref(bus_); }
  DeafAsker(const DeafAsker&) = delete;
  DeafAsker& operator=(const DeafAsker&) = delete;

  void ask() {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus_, &m, PELQUIN_SERVICE_ID ".listener", "/org/pelquin/Listener",
                                       "org.pelquin.Listener", "Status") >= 0)
      sd_bus_send(bus_, m, nullptr);
    sd_bus_message_unref(m);
    sd_bus_flush(bus_);
  }

private:
  sd_bus* bus_ = nullptr;
};

class StatusFlood : public SystemTest {
protected:
  // 30 apps with 1 MB titles: more than one answer holds.
  std::unique_ptr<ChildProcess> startFullListener() {
    auto listener = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" listen > /dev/null", pelquinctl().string()},
        environment());
    EXPECT_EQ(listener->readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
              "listening on " PELQUIN_SERVICE_ID);
    BusClient filler(bus().address());
    for (int i = 0; i < 30; ++i)
      filler.sendTitle("com.example.app" + std::to_string(i), std::string(1 << 20, 'x'));
    EXPECT_TRUE(filler.registrationTaken("com.example.filled"));
    return listener;
  }
};

TEST_F(StatusFlood, AskersCostTheListenerBoundedMemoryAndOtherClientsNoWait) {
  struct Case {
    const char* what;
    std::function<void()> load;  // runs while messages are timed
    int slowestMs;               // the longest a message may wait meanwhile
  };
  const std::string address = bus().address(), ctl = pelquinctl().string();
  const std::vector<std::string> env = environment();
  const Case cases[] = {
      {"a client asking 80 times a second for 5 s, reading nothing",
       [&] {
         DeafAsker deaf(address);
         for (auto end = Clock::now() + 5s; Clock::now() < end;) {
           deaf.ask();
           std::this_thread::sleep_for(12500us);
         }
       },
       100},
      {"20 status commands at once (8 under a sanitizer), twice",
       [&] {
         // Each asker reads and parses 16 MiB within its own 10 s deadline: under a
         // sanitizer, on two busy cores, twenty of them do not fit in it.
         const int count = kSlowerBy > 1 ? 8 : 20;
         for (int round = 0; round < 2; ++round) {
           std::vector<std::unique_ptr<ChildProcess>> askers;
           for (int i = 0; i < count; ++i)
             askers.push_back(std::make_unique<ChildProcess>(
                 std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" status --json > /dev/null", ctl},
                 env));
           for (auto& asker : askers) EXPECT_EQ(asker->wait(kPatience * kSlowerBy), 0);
         }
       },
       // The daemon carries these answers of 16 MiB at once, and the askers parse them, on
       // the cores the listener and the daemon share.
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto listener = startFullListener();
    std::size_t before = residentBytes(listener->pid());
    std::atomic<bool> done{false};
    std::thread load([&] {
      c.load();
      done = true;
    });
    BusClient meanwhile(bus().address());
    Clock::duration slowest{};
    int sent = 0;
    while (!done) {
      auto start = Clock::now();
      EXPECT_TRUE(meanwhile.registrationTaken("com.example.meanwhile"));
      slowest = std::max(slowest, Clock::now() - start);
      ++sent;
      std::this_thread::sleep_for(20ms);
    }
    load.join();
    std::size_t peak = peakResidentBytes(listener->pid());
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(), c.slowestMs * kSlowerBy)
        << "of " << sent << " messages";
    EXPECT_LT(peak, before + (256u << 20) * kHeavierBy) << "from " << before << " bytes";
    // Still answering, with every app it could fit.
    ChildProcess status({"/bin/sh", "-c", "exec \"$0\" status --json > /dev/null", pelquinctl().string()},
                        environment());
    EXPECT_EQ(status.wait(kPatience), 0) << status.pending(ChildProcess::Stream::Err);
    EXPECT_EQ(listener->wait(0ms), std::nullopt) << "the listener ended";
  }
}

}  // namespace
}  // namespace e2e
