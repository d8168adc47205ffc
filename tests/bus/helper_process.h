// The bus tests' other process (bus_helper.cpp), started on the test's private bus.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace pelquin::test {

inline ChildProcess startHelper(ChildProcess::Options options = {}) {
  return ChildProcess({PELQUIN_BUS_HELPER}, std::move(options));
}

// Sends `command` and returns the helper's answer: its next line starting with `expect`
// (empty when none came).
inline std::string ask(ChildProcess& helper, const std::string& command, const std::string& expect) {
  helper.writeLine(command);
  return helper.readLineStartingWith(expect).value_or("");
}

}  // namespace pelquin::test
