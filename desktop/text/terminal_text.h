// Text from the bus made safe for a terminal: whatever a sender puts in a string, what
// pelquinctl prints of it stays on its line and holds no control character.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ctl {

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty) and its
// code point, or nothing when its first byte begins none (overlong forms and surrogates
// included).
std::optional<std::pair<std::size_t, char32_t>> utf8At(std::string_view text);

// `text` with every control character written as an escape: \n \r \t, other ASCII
// controls and DEL as \xNN, the C1 controls (U+0080..U+009F) and the bidirectional
// embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069) as \u0080..,
// each byte that is not part of valid UTF-8 as \xNN, and a backslash as \\. The rest
// as it is.
std::string escapeControls(std::string_view text);

// The same, inside double quotes with " written as \".
std::string quotedText(std::string_view text);

// `text` as it is when it is a plain word (letters, digits and . _ - / : @ +), quoted
// otherwise: what the human lines use for names, keys and paths.
std::string word(std::string_view text);

}  // namespace ctl
