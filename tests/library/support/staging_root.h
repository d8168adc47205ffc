// Where the installed module and its filter are: the staging root of this build.
#pragma once

#include <cstdlib>
#include <string>

namespace fakes {

inline std::string installedModule(const char* file) {
  const char* root = std::getenv("PELQUIN_STAGING_ROOT");
  return std::string(root ? root : "") + "/Library/MobileSubstrate/DynamicLibraries/" + file;
}

}  // namespace fakes
