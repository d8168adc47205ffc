// Text from the bus made safe for the markups it is shown in. What a sender puts in a
// string shows as text, never as a tag, an entity, an action or a second line.
//
// Two markups on purpose, each for its reader:
//   MarkupContext::StatusBar         Pango markup in a status bar ({{#markup}}, waybar):
//                                    & < > " ' as entities, and each control character
//                                    and each byte that is not part of valid UTF-8 as
//                                    terminal_text.h writes it (\n, \x1b, \u0085, \xff),
//                                    so that the markup stays well formed and on one line.
//                                    A backslash stays as it is.
//   MarkupContext::NotificationBody  a notification's body, of text notificationText
//                                    (notify_text.h) made visible already, its lines
//                                    kept: & < > only, as the body's markup is the
//                                    notification protocol's small subset, which some servers
//                                    filter rather than parse, and no quote in it is
//                                    inside an attribute.
#pragma once

#include <string>
#include <string_view>

namespace ctl {

enum class MarkupContext { StatusBar, NotificationBody };

std::string markupText(std::string_view text, MarkupContext context);

// `text` for polybar, which takes "%{" anywhere in a module's output as a format tag
// (colours, fonts, click actions that run commands) and has no escape for it: each '%'
// is followed by a ZERO WIDTH SPACE (U+200B), so that no tag can begin. Control
// characters and stray bytes as for a status bar's markup.
std::string polybarText(std::string_view text);

}  // namespace ctl
