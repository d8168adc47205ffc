// Sends from several threads at once: every one leaves, and each thread's arrive in the
// order it sent them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <thread>

#include "platform/foundation/number.h"
#include "tests/bus/helper_process.h"
#include "tests/bus/messaging_support.h"
#include "tests/support/bus_test.h"

namespace {

using namespace pelquin::test;

using ThreadedSend = BusTest;

// Four threads send numbered messages to a helper process, which prints a line for each one it
// receives. Reading starts once all the threads are done. Lines of different threads may
// interleave, so order is checked per thread, against the next number due from it.
TEST_F(ThreadedSend, EveryMessageFromEveryThreadArrives) {
  const std::string service = "org.pelquin.test.Service";
  ChildProcess helper = startHelper();
  ASSERT_EQ(ask(helper, "serve " + service, "serving"), "serving " + service);
  ASSERT_EQ(ask(helper, "handle " + service + " t", "handling"), "handling t");

  constexpr int kThreads = 4, kEach = 50;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        NSDictionary::Entries e;
        e.emplace("thread", NSDictionary::Entry{NSString::make("thread"), NSNumber::make(std::int64_t{t})});
        e.emplace("seq", NSDictionary::Entry{NSString::make("seq"), NSNumber::make(std::int64_t{i})});
        objc::Ref<NSDictionary> payload = NSDictionary::make(std::move(e));
        if (!sendMessage(centerNamed(service), "t", payload.get())) ++failed;  // a handle per send
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);

  std::map<int, int> next;  // thread -> next sequence number expected
  // Reads only as many lines as were sent, so a failed send does not leave this waiting for a line
  // that will not come.
  for (int n = 0; n < kThreads * kEach - failed.load(); ++n) {
    std::optional<std::string> got = helper.readLine();
    ASSERT_TRUE(got) << "after " << n << " messages";
    int seq = -1, thread = -1, end = 0;
    // %n is not counted in the result, so 2 comes back even if the text after the numbers differs;
    // end then stays 0 and the length check below catches it, as it does any trailing text.
    ASSERT_EQ(std::sscanf(got->c_str(), "received t {\"seq\": x%d, \"thread\": x%d} main=1%n", &seq, &thread,
                          &end),
              2)
        << *got;
    ASSERT_EQ(static_cast<std::size_t>(end), got->size()) << *got;
    EXPECT_EQ(seq, next[thread]++) << "thread " << thread;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach) << "thread " << t;
}

}  // namespace
