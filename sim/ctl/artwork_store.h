// listen --artwork-dir DIR: every byte buffer a message carries, saved as a file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "sim/ctl/received.h"

namespace ctl {

// The byte buffers anywhere in `userInfo`, described (size, PNG size), none saved.
Buffers describeBuffers(const NSDictionary* userInfo);

class ArtworkStore {
public:
  // Makes `dir` when it is missing and proves that a file can be written there; throws
  // ToolError saying why not.
  explicit ArtworkStore(std::filesystem::path dir);

  // Saves each buffer as DIR/NNN-title.png (.bin when it is no PNG; -2, -3 … after the
  // first of a message) and records its path; a buffer that cannot be written keeps no
  // path and `onFailure` gets one line saying so.
  void save(int sequence, std::string_view title, Buffers& buffers,
            const std::function<void(const std::string&)>& onFailure) const;

private:
  std::filesystem::path dir_;
};

}  // namespace ctl
