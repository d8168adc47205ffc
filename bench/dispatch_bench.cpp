// A cached send of a no-argument method returning an integer, against a C++ virtual call
// through a base pointer, in the same run. The goal is at most 3x the virtual call.
//
// Both receivers are laundered through DoNotOptimize on every iteration, so neither the
// object's type nor its method can be assumed from one iteration to the next, and both
// implementations live in another file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/dispatch_targets.h"
#include "platform/runtime/message.h"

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

void CachedSend(benchmark::State& state) {
  objc::Id owner = class_createInstance(bench::answerClass());
  id receiver = owner.get();
  SEL answer = sel_registerName("answer");
  if (objc::send<std::int64_t>(receiver, answer) != 42) state.SkipWithError("wrong answer");  // and now cached
  for (auto _ : state) {
    benchmark::DoNotOptimize(receiver);
    benchmark::DoNotOptimize(answer);
    std::int64_t value = objc::send<std::int64_t>(receiver, answer);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(CachedSend);

// The console report, then the ratio of the two.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration) times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto send = times_.find("CachedSend"), call = times_.find("VirtualCall");
    if (send != times_.end() && call != times_.end() && call->second > 0)
      std::printf("cached send / virtual call: %.2fx (goal: at most 3x)\n", send->second / call->second);
  }

private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
