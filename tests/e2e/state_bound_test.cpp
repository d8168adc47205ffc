// Titles of tens of megabytes from several apps: what the listener keeps for status, the
// page and the files is bounded in bytes, and one message costs it a few times its size.
#include <csignal>
#include <fstream>

#include "tests/e2e/bus_client.h"
#include "tests/e2e/overlay_support.h"
#include "tests/e2e/process_memory.h"
#include "tests/e2e/system.h"

namespace e2e {
namespace {

// Under the 32 MiB a message may be on the tests' bus.
constexpr std::size_t kTitle = 30'000'000;

class StateBound : public SystemTest {};

TEST_F(StateBound, HugeTitlesCostAFewTimesOneMessageWhateverTheirNumber) {
  struct Case {
    const char* what;
    int apps;
  };
  const Case cases[] = {{"one app", 1}, {"eight apps", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dir = work() / "overlay";
    ChildProcess listener({"/bin/sh", "-c",
                           "exec \"$0\" listen --write-dir \"$1\" --http 127.0.0.1:0 > /dev/null",
                           pelquinctl().string(), dir.string()},
                          environment());
    ASSERT_EQ(listener.readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
              "listening on " PELQUIN_SERVICE_ID);
    ASSERT_TRUE(listener.readLine(ChildProcess::Stream::Err, kPatience));  // serving …
    BusClient client(bus().address());
    ASSERT_TRUE(client.registrationTaken("com.example.first"));
    std::size_t before = residentBytes(listener.pid());
    for (int i = 0; i < c.apps; ++i) {
      client.sendTitle("com.example.app" + std::to_string(i), std::string(kTitle, 'x'));
      ASSERT_TRUE(client.registrationTaken("com.example.first"));
    }
    std::size_t peak = peakResidentBytes(listener.pid());
    EXPECT_LT(peak, before + (6 * kTitle + (16u << 20)) * kHeavierBy)
        << "from " << before << " bytes, " << static_cast<double>(peak - before) / kTitle
        << " times one title";
    ChildProcess status({"/bin/sh", "-c", "exec \"$0\" status --json > \"$1\"", pelquinctl().string(),
                         (work() / "status.json").string()},
                        environment());
    ASSERT_EQ(status.wait(kPatience), 0) << status.pending(ChildProcess::Stream::Err);
    std::ifstream file(work() / "status.json");
    Json answer = Json::parse(file);
    EXPECT_EQ(answer["apps"].size() + answer.value("appsLeftOut", std::size_t{0}),
              static_cast<std::size_t>(c.apps) + 1)
        << "every app is counted, shown or left out";
    auto title = readOnce(dir / ("com.example.app" + std::to_string(c.apps - 1) + ".title.txt"),
                          [](auto& t) { return t && t->size() == kTitle; });
    EXPECT_TRUE(title && *title == std::string(kTitle, 'x')) << "the last title's file holds it whole";
    listener.signal(SIGTERM);
    EXPECT_EQ(listener.wait(kPatience), 0);
  }
}

}  // namespace
}  // namespace e2e
