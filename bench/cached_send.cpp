// One cached send of a no-argument method returning an integer: the unit that the other
// in-process figures are counted in. Every suite that counts in sends links this file,
// so the unit is measured in the same run and program as what it measures.
//
// The receiver and selector are laundered through DoNotOptimize on every iteration, so
// neither can be assumed from one iteration to the next; the method lives in another file.
#include <benchmark/benchmark.h>

#include "bench/dispatch_targets.h"
#include "bench/fixed_iterations.h"
#include "platform/runtime/message.h"

namespace {

void CachedSend(benchmark::State& state) {
  objc::Id owner = class_createInstance(bench::answerClass());
  id receiver = owner.get();
  SEL answer = sel_registerName("answer");
  if (objc::send<std::int64_t>(receiver, answer) != 42)
    state.SkipWithError("wrong answer");  // and now cached
  for (auto _ : state) {
    benchmark::DoNotOptimize(receiver);
    benchmark::DoNotOptimize(answer);
    std::int64_t value = objc::send<std::int64_t>(receiver, answer);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(CachedSend)->Apply(bench::fixedIterations);

}  // namespace
