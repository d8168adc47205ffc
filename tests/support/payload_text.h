// Payload values (strings, data, numbers, arrays, dictionaries) compared and written out
// with their kinds: a boolean is not the integer 1, nor the integer 1 the double 1.0.
#pragma once

#include <string>

#include "platform/runtime/object.h"

namespace pelquin::test {

bool samePayload(id a, id b);
// One line, keys in order: {"k": s"text", "n": x42, "f": d0.5, "b": true, "d": <0aff>, "a": [..]}
std::string describePayload(id value);

}  // namespace pelquin::test
