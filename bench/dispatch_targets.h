// What the dispatch benchmark calls, defined in a file of its own so that the benchmark
// cannot see, inline or devirtualise either implementation.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/runtime/class.h"

namespace bench {

struct Answerer {
  virtual ~Answerer() = default;
  virtual std::int64_t answer() const = 0;
};

// An Answerer of a class the caller does not know.
std::unique_ptr<Answerer> makeAnswerer();

// A runtime class whose instances answer -answer ("q@:") with 42; defined on first use.
Class answerClass();

}  // namespace bench
