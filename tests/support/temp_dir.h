// A temporary directory, removed with everything in it on destruction.
#pragma once

#include <string>

namespace pelquin::test {

class TempDir {
public:
  // Under $TMPDIR, else /tmp. Throws std::runtime_error when it cannot be made.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const noexcept { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

}  // namespace pelquin::test
