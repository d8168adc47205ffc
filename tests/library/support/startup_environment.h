// The process state of the start-up tests: a private home, the app inside its sandbox as
// on a device, and the library installed into the fake host.
#pragma once

#include <memory>

#include "tests/library/support/settings_files.h"

namespace fakes {

// The home directory of this test process (made before any test runs).
const TemporaryHome& home();

}  // namespace fakes
