// A method implementation that answers N: what the tests here add and swap, telling by
// the answer which one ran. Shared, as the files of runtime_test are compiled together.
#pragma once

#include <cstdint>

#include "platform/runtime/object.h"
#include "platform/runtime/selector.h"

namespace pelquin::test {

template <std::int64_t N>
std::int64_t answering(id, SEL) {
  return N;
}

}  // namespace pelquin::test
