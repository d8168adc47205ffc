// How pelquinctl listen shows a received message: one line, human or JSON.
//
// Human: the message name, the app, and for a track its title, subtitle and artwork
//   org.pelquin.service/nextTrack app=com.google.PlayMusic title="…" subtitle="…" artwork=60x60 PNG (1234 bytes)
// JSON: {"message": NAME, "userInfo": {…}}, a byte buffer shown as
//   {"bytes": N, "sha256": HEX, "png": {"width": W, "height": H}, "file": PATH}
//   ("png" when the bytes begin as a PNG, see platform/uikit/png_size.h; "file" when they were saved).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/runtime/object.h"

namespace ctl {

class MessageText {
public:
  // With a folder, every byte buffer received is saved there as a file.
  MessageText(bool json, std::optional<std::filesystem::path> artworkDir);

  // The line for message number `sequence` (from 1); saves its byte buffers first.
  std::string render(int sequence, const std::string& name, id userInfo);

private:
  bool json_;
  std::optional<std::filesystem::path> artworkDir_;
};

}  // namespace ctl
