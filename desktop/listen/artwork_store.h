// listen --artwork-dir DIR: every byte buffer a message carries, saved as a file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/followed_folder.h"
#include "desktop/sink/received.h"

namespace ctl {

// A stage of the fan-out: each message's buffers saved before any sink sees it, so that
// every line, status and notification can say where.
class ArtworkStore final : public MessageStage {
public:
  // Makes `dir` when it is missing and proves that a file can be written there; throws
  // ToolError saying why not. DIR is followed by its name (common/followed_folder.h).
  explicit ArtworkStore(std::filesystem::path dir);

  // Saves each buffer as DIR/NNN-title.png (.bin when it is no PNG; -2, -3 … after the
  // first of a message; ~2, ~3 … when the name is held already) and records its path. A
  // file is written whole under a temporary name and then linked to a name nothing holds,
  // so no symlink is followed and no file replaced. A buffer that cannot be written keeps
  // no path, leaves no file, and `onFailure` gets one line saying so.
  void save(int sequence, std::string_view title, std::vector<Buffer>& buffers,
            const std::function<void(const std::string&)>& onFailure);

  // Saves the message's buffers, a failure said as a warning (listen_warning.h).
  void prepare(Received& message) override;

private:
  // Whether DIR names a folder to save in; when it names another now, that is saved in.
  bool followFolder(int sequence, const std::function<void(const std::string&)>& onFailure);

  std::filesystem::path dir_;
  sim::FollowedFolder folder_;  // held open: names are looked up in this folder only
};

}  // namespace ctl
