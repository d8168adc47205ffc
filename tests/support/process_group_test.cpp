// The harness's process groups: what a child starts ends with it, a service the bus
// started ends with the bus, and all of it ends with the harness process however that
// process ends, though a thread that started a child ended long before.
#include "tests/support/process_group.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_dir.h"

namespace {

using pelquin::test::ChildProcess;
using namespace std::chrono_literals;

// Neither gone nor a zombie that waits for its parent.
bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto name = stat.rfind(") ");
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z' &&
         stat[name + 2] != 'X';
}

// True once `pid` no longer runs; false when it still does after 10 s (it is then killed
// here, so that a failure leaves nothing behind either).
bool endsSoon(pid_t pid) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; running(pid);) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

pid_t pidIn(const std::optional<std::string>& line) {
  std::istringstream in(line.value_or(""));
  pid_t pid = 0;
  in >> pid;
  return pid;
}

TEST(ProcessGroup, WhatAChildStartedEndsWithIt) {
  struct Case {
    const char* what;
    const char* script;
    bool exited;
  } cases[] = {
      {"while the child runs", "sleep 60 & echo $!; wait", false},
      {"after the child exited", "sleep 60 & echo $!", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pid_t grandchild = 0;
    {
      ChildProcess child({"/bin/sh", "-c", c.script});
      grandchild = pidIn(child.readLine(10s));
      ASSERT_GT(grandchild, 0);
      if (c.exited) {
        EXPECT_EQ(child.wait(10s), 0);
      }
      ASSERT_TRUE(running(grandchild));
    }
    EXPECT_TRUE(endsSoon(grandchild));
  }
}

TEST(ProcessGroup, AServiceTheBusStartedEndsWithTheBus) {
  auto dbusSend = pelquin::test::findProgram("dbus-send");
  ASSERT_TRUE(dbusSend) << "dbus-send is not installed";
  pelquin::test::TempDir dir;
  std::filesystem::create_directory(dir.file("services"));
  std::ofstream(dir.file("services/org.pelquin.Sleeper.service"))
      << "[D-BUS Service]\nName=org.pelquin.Sleeper\nExec=/bin/sh -c 'echo $$ > " << dir.file("pid.tmp")
      << " && mv " << dir.file("pid.tmp") << " " << dir.file("pid") << " && exec sleep 60'\n";
  pid_t service = 0;
  {
    pelquin::test::PrivateBus bus({.serviceDirs = {dir.file("services")}, .environment = std::nullopt});
    // A call to the name, no reply awaited, has the daemon start the service.
    ChildProcess send(
        {*dbusSend, "--session", "--dest=org.pelquin.Sleeper", "/", "org.pelquin.Sleeper.Wake"});
    ASSERT_EQ(send.wait(10s), 0);
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !std::filesystem::exists(dir.file("pid")) && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(10ms);
    if (std::filesystem::exists(dir.file("pid"))) service = pidIn(pelquin::test::readFile(dir.file("pid")));
    ASSERT_GT(service, 0) << "the bus did not start the service";
    ASSERT_TRUE(running(service));
  }
  EXPECT_TRUE(endsSoon(service));
}

TEST(ProcessGroup, EverythingEndsWithTheHarnessProcessHoweverItEnds) {
  struct Case {
    const char* what;
    bool killed;  // else told to exit
  } cases[] = {{"killed", true}, {"exiting without destroying the owner of its child", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess helper({PELQUIN_GROUP_HELPER});
    std::istringstream line(helper.readLine(10s).value_or(""));
    pid_t child = 0, grandchild = 0;
    line >> child >> grandchild;
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    // Started from a thread that has ended: they outlive the thread, not the process.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(running(child));
    EXPECT_TRUE(running(grandchild));
    if (c.killed)
      helper.signal(SIGKILL);
    else
      helper.writeLine("end");
    EXPECT_EQ(helper.wait(10s), c.killed ? 128 + SIGKILL : 0);
    EXPECT_TRUE(endsSoon(child));
    EXPECT_TRUE(endsSoon(grandchild));
  }
}

}  // namespace
