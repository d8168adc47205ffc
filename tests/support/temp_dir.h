// A temporary directory, removed with everything in it on destruction, and reading a
// file whole.
#pragma once

#include <string>
#include <string_view>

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
  // Writes `bytes` to `name` inside the directory, replacing what was there; its path.
  // Throws std::runtime_error when it cannot.
  std::string write(const std::string& name, std::string_view bytes) const;

private:
  std::string path_;
};

// The bytes of the file at `path`. Throws std::runtime_error when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace pelquin::test
