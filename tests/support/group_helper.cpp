// The process whose end process_group_test.cpp watches: a harness process that starts a
// child, which starts one of its own, from a thread that ends at once; prints "CHILD
// GRANDCHILD" (their pids); then, at the first line or the end of its standard input,
// exits without destroying the child's owner (unless it was killed before).
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/child_process.h"

int main() {
  std::unique_ptr<pelquin::test::ChildProcess> child;
  std::thread([&] {
    child = std::make_unique<pelquin::test::ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "sleep 60 & echo $!; wait"});
  }).join();
  std::string grandchild = child->readLine().value_or("");
  std::cout << child->pid() << " " << grandchild << std::endl;
  std::string line;
  std::getline(std::cin, line);
  std::exit(0);  // which destroys no local object: the child's owner never ends it
}
