// A cached send (cached_send.cpp) against a C++ virtual call through a base pointer, in
// the same run. The goal is at most 3x the virtual call.
//
// The receiver is laundered through DoNotOptimize on every iteration, so neither the
// object's type nor its method can be assumed from one iteration to the next, and the
// implementation lives in another file.
#include <benchmark/benchmark.h>

#include "bench/dispatch_targets.h"

namespace {

void VirtualCall(benchmark::State& state) {
  std::unique_ptr<bench::Answerer> owner = bench::makeAnswerer();
  const bench::Answerer* answerer = owner.get();
  for (auto _ : state) {
    benchmark::DoNotOptimize(answerer);
    std::int64_t value = answerer->answer();
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(VirtualCall);

}  // namespace

BENCHMARK_MAIN();
