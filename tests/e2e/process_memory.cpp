/*
 * Looks up one named line in the kernel's text status of a process and converts its kB to bytes.
 */
#include "tests/e2e/process_memory.h"

#include <fstream>
#include <string>

namespace e2e {

namespace {

// "VmRSS: 1234 kB" gives 1263616; stoul skips the blanks and stops before the unit.
std::size_t field(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0) return std::stoul(line.substr(name.size() + 1)) * 1024;
  return 0;
}

}  // namespace

std::size_t residentBytes(pid_t pid) { return field(pid, "VmRSS"); }
std::size_t peakResidentBytes(pid_t pid) { return field(pid, "VmHWM"); }

}  // namespace e2e
