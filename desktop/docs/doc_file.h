// A page or completion file written at build time: the whole file, or the build fails.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace docs {

template <class Write>
void writeFile(const std::filesystem::path& path, Write&& write) {
  std::ofstream out(path);
  write(out);
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace docs
