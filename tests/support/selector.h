// A selector by name, the shorthand of the tests that send messages by hand. One
// definition for them all: the files of a test program are compiled together, where
// each one's own copy would be a second definition.
#pragma once

#include "platform/runtime/selector.h"

namespace pelquin::test {

inline SEL sel(const char* name) { return sel_registerName(name); }

}  // namespace pelquin::test
