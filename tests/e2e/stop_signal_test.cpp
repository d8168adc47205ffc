// A signal ends pelquinctl listen within a second, whatever it is doing: even while it
// takes in a message as large as the bus carries, in every output.
#include <signal.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/bus_client.h"
#include "tests/e2e/service_names.h"
#include "tests/e2e/system.h"

namespace e2e {
namespace {

// A next-track message with `keys` entries beside its app: near the private bus's
// 32 MiB limit, the most work one message can be.
int manyKeys(sd_bus_message* m, int keys) {
  int r = sd_bus_message_append(m, "s", kNextTrack);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_append(m, "{sv}", "app", "s", "com.example.keys");
  for (int i = 0; r >= 0 && i < keys; ++i) {
    std::string key = "k" + std::to_string(i);
    r = sd_bus_message_append(m, "{sv}", key.c_str(), "s", "v");
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

class StopSignal : public SystemTest {};

// The message takes the listener about 3 s in the dev preset (far longer under the
// sanitizers), linear as that is. The bound is the second, and what a loaded machine
// adds to reaping a process; it needs no factor for the sanitizers, as the listener's
// work does not count.
TEST_F(StopSignal, EndsTheListenerWithinASecondWhileItTakesInAHugeMessage) {
  constexpr int kKeys = 1'000'000;
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--json"}, {"--format", "{{title}}"}}) {
    SCOPED_TRACE(args.empty() ? "human" : args[0]);
    std::string command = "exec \"$0\" listen";
    for (const auto& arg : args) command += " '" + arg + "'";
    ChildProcess listener({"/bin/sh", "-c", command + " > /dev/null", pelquinctl().string()}, environment());
    ASSERT_EQ(listener.readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
              "listening on " PELQUIN_SERVICE_ID);
    BusClient client(bus().address());
    client.send([](sd_bus_message* m) { return manyKeys(m, kKeys); });
    // By now the message is read and its work begun: seconds of it, in any preset.
    std::this_thread::sleep_for(500ms);
    listener.signal(SIGTERM);
    auto signalled = std::chrono::steady_clock::now();
    auto status = listener.wait(kPatience);
    auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_EQ(status, 0) << "the deadline's end gives a signal's status too";
    EXPECT_LT(took, 2000ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
}

}  // namespace
}  // namespace e2e
