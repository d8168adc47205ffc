/*
 * Starts each test's bus; a skip returns first, leaving `bus_` null, and gtest runs no body.
 */
#include "tests/support/bus_test.h"

namespace pelquin::test {

void BusTest::SetUp() {
  if (!PrivateBus::daemonPath()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
  bus_ = std::make_unique<PrivateBus>();
}

}  // namespace pelquin::test
