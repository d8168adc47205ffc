// Text from the bus made fit for a notification: a string that D-Bus carries as `s` and
// that a server shows with every character visible, whatever a sender put in it.
#pragma once

#include <string>
#include <string_view>

namespace ctl {

// `raw` with what a server cannot take, would not show or would obey replaced, one for one:
//   NUL, the other ASCII controls and DEL   their control pictures, U+2400..U+2421
//                                           (NUL as ␀, a newline as ␊, ESC as ␛)
//   a noncharacter (U+FDD0..U+FDEF, U+xFFFE, U+xFFFF)   U+FFFD
//   each ill-formed piece of bytes that are not UTF-8   U+FFFD
//   a bidirectional control (U+202E, U+200F …)   its escape, \u202e, as the terminal's
// Everything else is kept as it came. For a body the server reads as markup, then
// markupText(…, MarkupContext::NotificationBody) (markup_text.h).
std::string notificationText(std::string_view raw);

}  // namespace ctl
