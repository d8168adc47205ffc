// Text from the bus made fit for a notification: a string that D-Bus carries as `s` and
// that a server shows with every character visible, whatever a sender put in it.
#pragma once

#include <string>
#include <string_view>

namespace ctl {

// `raw` with what a server cannot take or would not show replaced, one for one:
//   NUL, the other ASCII controls and DEL   their control pictures, U+2400..U+2421
//                                           (NUL as ␀, a newline as ␊, ESC as ␛)
//   a noncharacter (U+FDD0..U+FDEF, U+xFFFE, U+xFFFF)   U+FFFD
//   each ill-formed piece of bytes that are not UTF-8   U+FFFD
// Everything else is kept as it came.
std::string notificationText(std::string_view raw);

// `text` for a body the server reads as markup: & < > as their entities.
std::string escapeMarkup(std::string_view text);

}  // namespace ctl
