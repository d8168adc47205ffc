// A fixture with a private bus up for each test.
//
//   TEST_F(SomeBusTest, ...) uses BusTest as its fixture: the bus is up (or the test says
//   skipped when dbus-daemon is missing) and DBUS_SESSION_BUS_ADDRESS names it, for this
//   process and every child it starts.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/private_bus.h"

namespace pelquin::test {

class BusTest : public ::testing::Test {
protected:
  void SetUp() override;
  PrivateBus& bus() { return *bus_; }

private:
  std::unique_ptr<PrivateBus> bus_;
};

}  // namespace pelquin::test
