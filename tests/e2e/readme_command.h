// The README's commands, read from the README itself, so that what it tells a user to type
// is what the tests run.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// The command on the one README line that begins with `prefix`, its words split as sh
// splits them (single quotes only), from "listen" on. A failure of the test when no
// line or more than one begins so.
std::vector<std::string> readmeCommand(const std::string& prefix);

}  // namespace e2e
