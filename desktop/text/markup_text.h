// Text from the bus made safe for the markups that status bars read: Pango markup
// (waybar, notification bodies) and polybar's format tags. What a sender puts in a
// string shows as text, never as a tag, an entity, an action or a second line.
#pragma once

#include <string>
#include <string_view>

namespace ctl {

// `text` with & < > " ' written as entities, and each control character and each byte
// that is not part of valid UTF-8 as terminal_text.h writes it (\n, \x1b, \u0085, \xff),
// so that the markup stays well formed and on one line. A backslash stays as it is.
std::string markupText(std::string_view text);

// `text` for polybar, which takes "%{" anywhere in a module's output as a format tag
// (colours, fonts, click actions that run commands) and has no escape for it: each '%'
// is followed by a ZERO WIDTH SPACE (U+200B), so that no tag can begin. Control
// characters and stray bytes as in markupText.
std::string polybarText(std::string_view text);

}  // namespace ctl
