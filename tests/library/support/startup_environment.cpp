/*
 * Registers a global test environment during static initialization; before the first test it
 * creates the temporary home, then enters the sandbox, then installs the library. home() may be
 * called only between that set-up and the tear-down.
 */
#include "tests/library/support/startup_environment.h"

#include <gtest/gtest.h>

#include "platform/foundation/sandbox.h"
#include "tests/library/support/installed_library.h"

namespace fakes {
namespace {

TemporaryHome* theHome;

class StartupEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    theHome = new TemporaryHome;
    foundation::enterAppSandbox();
    installLibraryOnce();
  }
  void TearDown() override {
    delete theHome;
    theHome = nullptr;
  }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new StartupEnvironment);

}  // namespace

const TemporaryHome& home() { return *theHome; }

}  // namespace fakes
