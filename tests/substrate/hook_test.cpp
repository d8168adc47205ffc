// MSHookMessageEx: the three outcomes, what the saved implementation does, and dispatch
// seeing the replacement at once (subclasses and other threads included).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/runtime/message.h"
#include "platform/substrate/substrate.h"

namespace {

using Answer = std::int64_t (*)(id, SEL);

SEL answerSel() { return sel_registerName("answer"); }
std::int64_t baseAnswer(id, SEL) { return 1; }
std::int64_t ownAnswer(id, SEL) { return 2; }
void sentinel() {}
// A marker to compare with: if `saved` still holds it after a call, the hook did not write the
// slot.
const IMP kUntouched = sentinel;

// As a hooking preprocessor writes it: the saved implementation is called directly.
IMP saved = nullptr;
// The added 100 tells who answered: 102 is the replacement over ownAnswer, 101 over baseAnswer,
// and a plain 2 or 1 means the replacement did not run. `saved` has to be written before this can
// be reached.
std::int64_t replacement(id self, SEL cmd) { return 100 + reinterpret_cast<Answer>(saved)(self, cmd); }

std::int64_t answerOf(id obj) { return objc::send<std::int64_t>(obj, answerSel()); }

struct Classes {
  Class base, hooked, subclass;
};

// base answers 1 (unless `nobody`); hooked, below it, answers 2 itself when `own`;
// subclass, below hooked, exists before any hook.
Classes makeClasses(const std::string& prefix, bool own, bool nobody) {
  // Hooks are not taken out again, so each caller passes its own prefix and works on classes that
  // no other case has changed.
  Classes c;
  c.base = objc::defineClass((prefix + "Base").c_str());
  c.hooked = objc::defineClass((prefix + "Hooked").c_str(), c.base);
  c.subclass = objc::defineClass((prefix + "Subclass").c_str(), c.hooked);
  if (!nobody) class_addMethod(c.base, answerSel(), reinterpret_cast<IMP>(baseAnswer), "q@:");
  if (own) objc::addMethod(c.hooked, answerSel(), ownAnswer);
  return c;
}

TEST(HookMessage, TheThreeOutcomes) {
  const struct {
    const char* name;
    bool own, nobody;
    // What `saved` must hold after the hook; the marker when there was no implementation to save.
    IMP expectedSlot;
    // 100 plus the answer of the implementation below. The 0 of the last row is not read, as that
    // case leaves the loop early.
    std::int64_t hookedAnswer;  // after the hook
  } cases[] = {
      {"the class defines it", true, false, reinterpret_cast<IMP>(ownAnswer), 102},
      {"only a superclass defines it", false, false, reinterpret_cast<IMP>(baseAnswer), 101},
      {"nobody defines it", false, true, kUntouched, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Classes classes = makeClasses(std::string("Hook") + (c.own      ? "Own"
                                                         : c.nobody ? "Nobody"
                                                                    : "Inherited"),
                                  c.own, c.nobody);
    objc::Id hooked = class_createInstance(classes.hooked);
    objc::Id sub = class_createInstance(classes.subclass);
    objc::Id base = class_createInstance(classes.base);
    if (!c.nobody) {  // caches filled before the hook
      EXPECT_EQ(answerOf(hooked), c.own ? 2 : 1);
      EXPECT_EQ(answerOf(sub), c.own ? 2 : 1);
    }

    // `saved` is shared by the whole file, so it still holds what the previous case stored.
    saved = kUntouched;
    MSHookMessageEx(classes.hooked, answerSel(), reinterpret_cast<IMP>(replacement), &saved);
    EXPECT_EQ(saved, c.expectedSlot);
    if (c.nobody) {
      EXPECT_FALSE(class_respondsToSelector(classes.hooked, answerSel())) << "nothing was added";
      continue;
    }
    // Calling the saved implementation goes round the replacement, so the 100 is missing: 102 -
    // 100 = 2 from ownAnswer, 101 - 100 = 1 from baseAnswer.
    EXPECT_EQ(reinterpret_cast<Answer>(saved)(hooked, answerSel()), c.hookedAnswer - 100)
        << "saved one callable";
    EXPECT_EQ(answerOf(hooked), c.hookedAnswer) << "the next send runs the replacement";
    EXPECT_EQ(answerOf(sub), c.hookedAnswer) << "a subclass made before the hook sees it";
    EXPECT_EQ(answerOf(base), 1) << "the superclass keeps its own";
    Method installed = class_getInstanceMethod(classes.hooked, answerSel());
    EXPECT_EQ(method_getImplementation(installed), reinterpret_cast<IMP>(replacement));
    EXPECT_STREQ(method_getTypeEncoding(installed), "q@:");
    // An inherited method does not make class_addMethod fail. In the inherited case this shows
    // that the hook gave `hooked` an entry of its own instead of changing the one in `base`.
    EXPECT_FALSE(class_addMethod(classes.hooked, answerSel(), kUntouched, "q@:")) << "the class now owns it";
  }
}

TEST(HookMessage, NullArgumentsChangeNothing) {
  Classes classes = makeClasses("HookNull", true, false);
  objc::Id hooked = class_createInstance(classes.hooked);
  const IMP hook = reinterpret_cast<IMP>(replacement);
  const struct {
    const char* name;
    Class cls;
    SEL sel;
    IMP replacement;
    // Without a slot `saved` cannot change anyway, so in that row only the answer, still 2 and not
    // 102, shows that nothing was hooked.
    bool withSlot;
  } cases[] = {
      {"null class", nullptr, answerSel(), hook, true},
      {"null selector", classes.hooked, nullptr, hook, true},
      {"null replacement", classes.hooked, answerSel(), nullptr, true},
      {"null slot", classes.hooked, answerSel(), hook, false},
  };
  for (const auto& c : cases) {
    saved = kUntouched;
    MSHookMessageEx(c.cls, c.sel, c.replacement, c.withSlot ? &saved : nullptr);
    EXPECT_EQ(saved, kUntouched) << c.name;
    EXPECT_EQ(answerOf(hooked), 2) << c.name;
  }
}

// Other threads keep sending while the hook goes in: each send runs the old method or
// the replacement, and the replacement never finds its slot unwritten.
TEST(HookMessage, SendsOnOtherThreadsSeeTheOldOrTheNew) {
  Classes classes = makeClasses("HookThreads", true, false);
  objc::Id hooked = class_createInstance(classes.hooked);
  // Null rather than the marker: a replacement that ran before its slot was written would call
  // through null and bring the test down.
  saved = nullptr;
  std::atomic<bool> hookedYet{false}, stop{false};
  std::atomic<int> unexpected{0}, sawNew{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&] {
      while (!stop.load()) {
        // Read before the send, not after it. A send that began before the hook may rightly answer
        // 2 even if the flag goes up meanwhile; only one begun after the flag must answer 102.
        const bool after = hookedYet.load();
        const std::int64_t answer = answerOf(hooked);
        if (answer == 102) {
          ++sawNew;
        } else if (answer != 2 || after) {
          ++unexpected;
        }
      }
    });
  // Lets the senders run the old method for a while, so that the hook goes in under running sends.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  MSHookMessageEx(classes.hooked, answerSel(), reinterpret_cast<IMP>(replacement), &saved);
  // Raised only once the hook call has returned; from here on an answer of 2 counts as unexpected.
  hookedYet = true;
  // The deadline makes a hook that is never seen fail the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (sawNew.load() < 100 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  stop = true;
  for (auto& t : senders) t.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_GE(sawNew, 100);
}

}  // namespace
