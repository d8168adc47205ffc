// What a --format template renders before anything is escaped: the template's own text,
// and each value marked with its bytes and the escapings it is owed. A truncation then
// counts and cuts the characters a reader will see, and each value is escaped once, last,
// so that no escape or entity is ever cut in half.
//
// A mark is a NUL, the escapings (letters, outermost first), the value's length in
// decimal, ':' and the value's bytes. A template comes from a command line and holds no
// NUL (line_template.h refuses one), so a NUL always begins a mark; the length lets a
// value hold any byte, NUL included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ctl {

// The escapings a value can be owed, as letters. None: the terminal's (terminal_text.h).
inline constexpr char kMarkupEscaping = 'm';   // markup_text.h
inline constexpr char kJsonEscaping = 'j';     // the inside of a JSON string (json_text.h)
inline constexpr char kPolybarEscaping = 'p';  // polybarText, markup_text.h

// `value` marked as owing `escapings`, outermost first: "jm" is a value in markup in a
// JSON string, escaped for markup and then for JSON.
std::string markedValue(std::string_view value, std::string_view escapings);

// `marked` cut to at most `characters` characters (a character is a well-formed UTF-8
// sequence or a byte that is not part of one), the last of them "…" when it was cut.
// Requires characters > 0.
std::string truncated(std::string_view marked, std::size_t characters);

// `marked` with each value escaped as it is owed and the rest as it is.
std::string escaped(std::string_view marked);

}  // namespace ctl
