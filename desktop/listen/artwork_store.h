// listen --artwork-dir DIR: every byte buffer a message carries, saved as a file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/safe_file.h"
#include "desktop/sink/received.h"

namespace ctl {

// The byte buffers anywhere in `userInfo`, described (size, PNG size), none saved.
Buffers describeBuffers(const NSDictionary* userInfo);

class ArtworkStore {
public:
  // Makes `dir` when it is missing and proves that a file can be written there; throws
  // ToolError saying why not.
  explicit ArtworkStore(std::filesystem::path dir);

  // Saves each buffer as DIR/NNN-title.png (.bin when it is no PNG; -2, -3 … after the
  // first of a message; ~2, ~3 … when the name is held already) and records its path. A
  // file is written whole under a temporary name and then linked to a name nothing holds,
  // so no symlink is followed and no file replaced. A buffer that cannot be written keeps
  // no path, leaves no file, and `onFailure` gets one line saying so.
  void save(int sequence, std::string_view title, Buffers& buffers,
            const std::function<void(const std::string&)>& onFailure) const;

private:
  std::filesystem::path dir_;
  sim::Folder folder_;  // held open: names are looked up in this folder only
};

}  // namespace ctl
