// How pelquinctl listen shows a message: one line, human or JSON.
//
// Human: the message name, the app, and for a track its title, subtitle and artwork,
// then any other entry as KEY=VALUE; every name, key and string escaped (terminal_text.h)
//   org.pelquin.service/nextTrack app=com.google.PlayMusic title="…" subtitle="…" artwork=60x60 PNG (1234
//   bytes)
// JSON: {"message": NAME, "userInfo": {…}}, a byte buffer shown as
//   {"bytes": N, "sha256": HEX, "png": {"width": W, "height": H}, "file": PATH}
//   ("png" when the bytes begin as a PNG, see platform/uikit/png_size.h; "file" when they were saved).
// A message not understood: {"error": REASON, "sender": NAME, "message": NAME} in JSON,
// "NAME from SENDER not understood: REASON" for a human.
#pragma once

#include <string>

#include "desktop/sink/received.h"

namespace ctl {

std::string humanLine(const Received& message);
std::string humanLine(const NotUnderstood& message);
std::string jsonLine(const Received& message);
std::string jsonLine(const NotUnderstood& message);

// A value as the human lines show it: strings quoted, numbers as the integers or reals
// they are, data by size, dictionaries as {k=v …}, arrays as [v, …].
std::string humanValue(id value);

// A number as it is: an integer exactly, a real in the shortest form that reads back.
std::string numberText(const NSNumber& number);

}  // namespace ctl
