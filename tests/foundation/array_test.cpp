// Arrays: objectAtIndex: outside [0, count) raises NSRangeException; null elements are
// refused when the array is made; an array made by an insertion or a removal, or edited
// by its holder, holds what a copy would and leaves any other array as it was.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/foundation/array.h"
#include "platform/foundation/string.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace {

objc::Id element(const objc::Ref<NSArray>& array, std::int64_t index) {
  return objc::sendId(array, sel_registerName("objectAtIndex:"), index);
}

TEST(Array, ObjectAtIndexInsideTheBoundsAnswers) {
  objc::Ref<NSString> first = NSString::make("a"), second = NSString::make("b");
  auto array = NSArray::make({first, second});
  EXPECT_EQ(objc::send<std::int64_t>(array, sel_registerName("count")), 2);
  EXPECT_EQ(element(array, 0).get(), first.get());
  EXPECT_EQ(element(array, 1).get(), second.get());
}

TEST(Array, ObjectAtIndexOutsideTheBoundsRaisesRangeException) {
  auto two = NSArray::make({NSString::make("a"), NSString::make("b")});
  auto empty = NSArray::make({});
  struct Case {
    const char* what;
    const objc::Ref<NSArray>& array;
    std::int64_t index;
    const char* reported;  // as the platform prints an NSUInteger
  } cases[] = {
      {"one past the end", two, 2, "index 2 "},
      {"negative", two, -1, "index 18446744073709551615 "},
      {"huge", two, std::numeric_limits<std::int64_t>::max(), "index 9223372036854775807 "},
      {"empty array", empty, 0, "index 0 "},
  };
  for (const auto& c : cases) {
    try {
      element(c.array, c.index);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const objc::Exception& e) {
      EXPECT_EQ(e.name(), "NSRangeException") << c.what;
      EXPECT_NE(std::string(e.what()).find(c.reported), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(Array, RefusesNullElements) {
  try {
    NSArray::make({NSString::make("a"), nullptr});
    ADD_FAILURE() << "no exception";
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), objc::kInvalidArgumentException);
  }
}

// Every element, by index and by walking, against the list it should hold.
void expectHolds(const objc::Ref<NSArray>& array, const std::vector<objc::Id>& model,
                 const std::string& what) {
  ASSERT_EQ(array->count(), static_cast<std::int64_t>(model.size())) << what;
  std::size_t walked = 0;
  for (const objc::Id& item : array->items()) {
    ASSERT_LT(walked, model.size()) << what;
    EXPECT_EQ(item.get(), model[walked].get()) << what << ", walked to " << walked;
    ++walked;
  }
  EXPECT_EQ(walked, model.size()) << what;
  std::size_t from = model.size() / 3;  // a walk from the middle of a block
  for (auto at = array->items().from(from); at != array->items().end(); ++at, ++from)
    ASSERT_EQ(at->get(), model[from].get()) << what << ", walked from a third to " << from;
  EXPECT_EQ(from, model.size()) << what;
  for (std::size_t i = 0; i < model.size(); ++i)
    ASSERT_EQ(element(array, static_cast<std::int64_t>(i)).get(), model[i].get()) << what << ", index " << i;
}

std::vector<objc::Id> strings(std::size_t count) {
  std::vector<objc::Id> items;
  for (std::size_t i = 0; i < count; ++i) items.push_back(NSString::make(std::to_string(i)));
  return items;
}

// The two ways to edit: making a new array from a const one, and a holder replacing its
// own, which edits in place what no other array holds.
struct EditWay {
  const char* name;
  void (*insert)(objc::Ref<NSArray>&, objc::Id, std::int64_t);
  void (*remove)(objc::Ref<NSArray>&, std::int64_t);
};
const EditWay kEditWays[] = {
    {"new arrays",
     [](objc::Ref<NSArray>& a, objc::Id item, std::int64_t at) { a = a->byInserting(item, at); },
     [](objc::Ref<NSArray>& a, std::int64_t at) { a = a->byRemoving(at); }},
    {"a holder's edits", NSArray::insert, NSArray::remove},
};

// Lengths on both sides of the tree's block sizes, edits at the ends and in the middle,
// enough of them to split blocks, merge them and change the depth both ways. An
// original is kept on some edits only, so that a holder's edits are made in place on
// some and on shared blocks on others.
TEST(Array, EditsHoldWhatACopyWouldAndLeaveTheOriginal) {
  for (const EditWay& way : kEditWays) {
    std::mt19937 random(7);
    for (std::size_t length : {0u, 1u, 31u, 32u, 33u, 1024u, 1025u, 5000u}) {
      const std::string made = std::string(way.name) + ", made of " + std::to_string(length);
      std::vector<objc::Id> model = strings(length);
      objc::Ref<NSArray> array = NSArray::make(model);
      expectHolds(array, model, made);
      for (int edit = 0; edit < 3000; ++edit) {
        const bool keep = random() % 4 == 0;
        objc::Ref<NSArray> before = keep ? array : nullptr;
        std::vector<objc::Id> modelBefore = keep ? model : std::vector<objc::Id>{};
        bool insert = model.empty() || random() % 2;
        std::size_t choice = random() % 3;  // the front, the end, anywhere
        std::size_t bound = model.size() + (insert ? 1 : 0);
        std::size_t at = choice == 0 ? 0 : choice == 1 ? bound - 1 : random() % bound;
        if (insert) {
          objc::Id item = NSString::make("new");
          way.insert(array, item, static_cast<std::int64_t>(at));
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), item);
        } else {
          way.remove(array, static_cast<std::int64_t>(at));
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (keep && (edit % 250 < 4 || model.size() < 40)) {
          std::string what = made + ", edit " + std::to_string(edit);
          expectHolds(array, model, what);
          expectHolds(before, modelBefore, what + ", the original");
        }
      }
      expectHolds(array, model, made + ", after the edits");
      while (!model.empty()) {  // emptied from the middle: the tree gets shallower on the way
        std::size_t at = model.size() / 2;
        way.remove(array, static_cast<std::int64_t>(at));
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
      }
      expectHolds(array, model, made + ", emptied");
      way.insert(array, NSString::make("again"), 0);
      EXPECT_EQ(array->count(), 1) << made;
    }
  }
}

// A holder's removal changes the block where it is when no other array holds it, and
// copies it when one does: the same result either way, so only where the first element
// sits tells the two apart (a holder that always copied would make every edit of a
// long queue cost a block's copy and a count of each element beside it).
TEST(Array, AHoldersRemovalEditsTheBlockWhereItIsOnlyWhenNobodyElseHoldsIt) {
  for (bool alsoHeld : {false, true}) {
    SCOPED_TRACE(alsoHeld ? "also held by another array" : "held alone");
    const std::vector<objc::Id> original = strings(1000);
    objc::Ref<NSArray> array = NSArray::make(original);
    objc::Ref<NSArray> other = alsoHeld ? array : nullptr;
    const objc::Id* first = &array->items()[0];
    NSArray::remove(array, 5);  // inside the first block: no merge, no new block needed
    EXPECT_EQ(&array->items()[0] == first, !alsoHeld);
    std::vector<objc::Id> model = original;
    model.erase(model.begin() + 5);
    expectHolds(array, model, "after the removal");
    if (other) expectHolds(other, original, "the other array");
  }
}

// A holder's edits change a block in place only once every other array that shared it
// has gone, here on another thread that read it last: a race that ThreadSanitizer
// reports if the block's count is read without ordering.
TEST(Array, AHolderEditsInPlaceOnlyWhatOtherThreadsHaveLetGo) {
  struct Handed {
    objc::Ref<NSArray> array;
    std::vector<objc::Id> model;
  };
  std::mutex lock;
  std::condition_variable ready;
  std::deque<Handed> handed;
  bool done = false;
  std::thread reader([&] {
    for (;;) {
      std::unique_lock guard(lock);
      ready.wait(guard, [&] { return done || !handed.empty(); });
      if (handed.empty()) return;
      Handed one = std::move(handed.front());
      handed.pop_front();
      guard.unlock();
      std::size_t i = 0;
      for (const objc::Id& item : one.array->items()) ASSERT_EQ(item.get(), one.model[i++].get());
      EXPECT_EQ(i, one.model.size());
    }  // `one` goes here, on this thread
  });
  std::mt19937 random(11);
  std::vector<objc::Id> model = strings(600);
  objc::Ref<NSArray> array = NSArray::make(model);
  for (int edit = 0; edit < 4000; ++edit) {
    std::size_t at = random() % (model.size() + 1);
    if (edit % 2) {
      objc::Id item = NSString::make("new");
      NSArray::insert(array, item, static_cast<std::int64_t>(at));
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), item);
    } else if (!model.empty()) {
      at = std::min(at, model.size() - 1);
      NSArray::remove(array, static_cast<std::int64_t>(at));
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (edit % 8 == 0) {
      std::lock_guard guard(lock);
      handed.push_back({array, model});
      ready.notify_one();
    }
  }
  {
    std::lock_guard guard(lock);
    done = true;
    ready.notify_one();
  }
  reader.join();
  expectHolds(array, model, "after the edits");
}

TEST(Array, EditsOutsideTheBoundsOrOfNullRaise) {
  auto two = NSArray::make({NSString::make("a"), NSString::make("b")});
  auto expectRaises = [](const char* what, const char* name, auto edit) {
    try {
      edit();
      ADD_FAILURE() << what << ": no exception";
    } catch (const objc::Exception& e) {
      EXPECT_EQ(e.name(), name) << what;
    }
  };
  expectRaises("insert past the end", objc::kRangeException,
               [&] { two->byInserting(NSString::make("c"), 3); });
  expectRaises("insert before the start", objc::kRangeException,
               [&] { two->byInserting(NSString::make("c"), -1); });
  expectRaises("remove at the end", objc::kRangeException, [&] { two->byRemoving(2); });
  expectRaises("remove from empty", objc::kRangeException, [&] { NSArray::make({})->byRemoving(0); });
  expectRaises("insert null", objc::kInvalidArgumentException, [&] { two->byAppending(nullptr); });
  EXPECT_EQ(two->count(), 2);
}

}  // namespace
