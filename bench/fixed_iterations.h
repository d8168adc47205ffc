// PELQUIN_BENCH_ITERATIONS=N runs a benchmark for exactly N iterations, as an
// instruction count needs (bench/instructions); unset, Google Benchmark picks them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace bench {

inline void fixedIterations(benchmark::internal::Benchmark* b) {
  if (const char* n = std::getenv("PELQUIN_BENCH_ITERATIONS"); n && std::atol(n) > 0)
    b->Iterations(std::atol(n));
}

}  // namespace bench
