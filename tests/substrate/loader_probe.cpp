// A library for the loader to open: its initialiser appends its own file name to
// $PELQUIN_LOADER_PROBE_RUNS, so a test sees which copies ran, and in what order.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

__attribute__((constructor)) void recordThatThisCopyRan() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&recordThatThisCopyRan), &info) || !info.dli_fname) return;
  const char* before = std::getenv("PELQUIN_LOADER_PROBE_RUNS");
  std::string runs = before ? before : "";
  runs += std::filesystem::path(info.dli_fname).filename().string() + " ";
  setenv("PELQUIN_LOADER_PROBE_RUNS", runs.c_str(), 1);
}

}  // namespace
