/*
 * Supplies the dispatch benchmarks with the same answer, 42, by two routes: a virtual override
 * behind a base pointer, and a method added to a runtime class.
 */
#include "bench/dispatch_targets.h"

#include "platform/runtime/message.h"

namespace bench {
namespace {

struct FortyTwo final : Answerer {
  std::int64_t answer() const override { return 42; }
};

std::int64_t answer(id, SEL) { return 42; }

}  // namespace

std::unique_ptr<Answerer> makeAnswerer() { return std::make_unique<FortyTwo>(); }

Class answerClass() {
  // A function-local static is initialised once, even under concurrent first calls, so the class
  // is defined a single time.
  static Class cls = [] {
    Class defined = objc::defineClass("BenchAnswerer");
    objc::addMethod(defined, sel_registerName("answer"), answer);
    return defined;
  }();
  return cls;
}

}  // namespace bench
