// Many threads sending, associating and releasing at once while another adds and
// replaces methods: every send finds a method that exists at the time, every read of an
// association is a live object, and every object dies exactly once. Run under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/association.h"
#include "platform/runtime/message.h"
#include "tests/runtime/answering.h"
#include "tests/support/selector.h"

namespace {

using pelquin::test::answering;
using pelquin::test::sel;

std::atomic<int> deaths{0};

struct Counted {
  ~Counted() { deaths.fetch_add(1, std::memory_order_relaxed); }
};

// Each added method answers the number in its name.
std::int64_t numbered(id, SEL cmd) { return std::stoll(sel_getName(cmd) + 1); }

constexpr int kSenders = 4;
constexpr int kRounds = 2000;
constexpr int kAddedMethods = 200;

TEST(Concurrency, SendsAndAssociationsStayCorrectWhileMethodsChange) {
  Class base = objc::defineClass("ConcurrencyBase");
  Class leaf = objc::defineClass<Counted>("ConcurrencyLeaf", base);
  ASSERT_TRUE(base && leaf);
  objc::addMethod(base, sel("value"), answering<1>);
  std::vector<SEL> addedSelectors;
  for (int i = 0; i < kAddedMethods; ++i) addedSelectors.push_back(sel(("m" + std::to_string(i)).c_str()));

  objc::Id owner = class_createInstance(leaf);
  static const char sharedKey = 0;
  std::atomic<int> published{0}, created{1}, failures{0};
  std::latch start(kSenders + 1);

  auto sender = [&](int index) {
    const void* ownKey = &addedSelectors[static_cast<std::size_t>(index)];  // any distinct address
    objc::Id receiver = class_createInstance(leaf);
    created.fetch_add(1);
    start.arrive_and_wait();
    for (int round = 0; round < kRounds; ++round) {
      std::int64_t value = objc::send<std::int64_t>(receiver, sel("value"));
      if (value != 1 && value != 2) failures.fetch_add(1);
      if (int n = published.load(std::memory_order_acquire); n > 0) {
        int k = round % n;
        if (objc::send<std::int64_t>(receiver, addedSelectors[static_cast<std::size_t>(k)]) != k)
          failures.fetch_add(1);
      }
      objc::Id fresh = class_createInstance(leaf);
      created.fetch_add(1);
      // The shared one is read by every thread, so it is atomic; a thread's own may be either.
      bool shared = round % 2;
      objc_setAssociatedObject(owner, shared ? &sharedKey : ownKey, fresh,
                               shared || round % 3 ? OBJC_ASSOCIATION_RETAIN
                                                   : OBJC_ASSOCIATION_RETAIN_NONATOMIC);
      fresh = nullptr;
      // Another thread may replace it at once: the read must keep it alive on its own.
      if (objc::Id read = objc_getAssociatedObject(owner, &sharedKey))
        if (objc::send<std::int64_t>(read, sel("value")) < 1) failures.fetch_add(1);
      if (round % 50 == 0) objc_setAssociatedObject(owner, ownKey, nullptr, OBJC_ASSOCIATION_RETAIN);
    }
  };
  auto mutator = [&] {
    start.arrive_and_wait();
    for (int i = 0; i < kAddedMethods; ++i) {
      objc::addMethod(base, addedSelectors[static_cast<std::size_t>(i)], numbered);
      published.store(i + 1, std::memory_order_release);
      class_replaceMethod(base, sel("value"), reinterpret_cast<IMP>(i % 2 ? answering<1> : answering<2>),
                          "q@:");
    }
  };

  std::vector<std::thread> threads;
  for (int i = 0; i < kSenders; ++i) threads.emplace_back(sender, i);
  threads.emplace_back(mutator);
  for (auto& t : threads) t.join();

  EXPECT_EQ(failures.load(), 0);
  owner = nullptr;
  EXPECT_EQ(deaths.load(), created.load()) << "every object, its associations included, died exactly once";
}

}  // namespace
