// UIApplication: one shared instance, and a delegate held strongly until replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/runtime/message.h"
#include "platform/uikit/application.h"

namespace {

SEL sel(const char* name) { return sel_registerName(name); }

objc::Id sharedApplication() {
  return objc::sendId(objc_getClass(uikit::kApplicationClassName), sel("sharedApplication"));
}

// Counts delegates as they are destroyed. Tests reset it before use, since it lasts for the whole
// process.
std::atomic<int> delegatesFreed{0};
struct CountsItsEnd {
  ~CountsItsEnd() { ++delegatesFreed; }
};

TEST(Application, OneInstanceForEveryCallerOnEveryThread) {
  // Sized before the threads start and never resized, so each thread can write its own slot
  // without a lock; the joins make the results visible here.
  std::vector<id> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = sharedApplication().get(); });
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (id app : seen) EXPECT_EQ(app, seen[0]);
  EXPECT_EQ(sharedApplication().get(), seen[0]);
}

TEST(Application, HoldsItsDelegateUntilReplaced) {
  // Static, so the class is defined once even when the test is repeated in one process.
  static Class delegateClass = objc::defineClass<CountsItsEnd>("ApplicationTestDelegate");
  objc::Id app = sharedApplication();
  // The application is shared by the whole process, so any delegate left by earlier code is
  // cleared before the count is reset.
  objc::send(app, sel("setDelegate:"), static_cast<id>(nullptr));
  EXPECT_EQ(objc::sendId(app, sel("delegate")), nullptr);
  delegatesFreed = 0;

  objc::Id first = class_createInstance(delegateClass);
  id firstPointer = first.get();
  objc::send(app, sel("setDelegate:"), first);
  first = nullptr;  // the application's reference is now the only one
  EXPECT_EQ(delegatesFreed, 0);
  EXPECT_EQ(objc::sendId(app, sel("delegate")).get(), firstPointer);

  // The new delegate's temporary reference ends with this statement, leaving the application as
  // its owner. The count of 1 is therefore the first delegate's end.
  objc::send(app, sel("setDelegate:"), class_createInstance(delegateClass));
  EXPECT_EQ(delegatesFreed, 1) << "replacing the delegate releases the old one";
  // Setting null releases the second delegate and leaves the shared application without one for
  // later tests.
  objc::send(app, sel("setDelegate:"), static_cast<id>(nullptr));
  EXPECT_EQ(delegatesFreed, 2);
}

}  // namespace
