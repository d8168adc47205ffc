// The characters that a reader of pelquinctl's output would obey rather than show, or
// that D-Bus refuses: each output escapes or replaces them in its own way.
#pragma once

namespace ctl {

// U+0080..U+009F: a terminal obeys some of them (U+009B starts a control sequence).
constexpr bool isC1Control(char32_t point) { return point >= 0x80 && point <= 0x9F; }

// Unicode's Bidi_Control characters, all invisible: the embeddings, overrides and
// isolates (U+202A..U+202E, U+2066..U+2069), which reorder the rest of a line as it is
// shown, so that a title could make what follows it read backwards, and the marks
// (U+200E, U+200F, U+061C), which move the neutral characters around them.
constexpr bool isBidiControl(char32_t point) {
  return (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069) || point == 0x200E ||
         point == 0x200F || point == 0x061C;
}

// U+2028, U+2029: a line end for JavaScript, some editors and status bars.
constexpr bool isLineSeparator(char32_t point) { return point == 0x2028 || point == 0x2029; }

// U+FDD0..U+FDEF, and the last two code points of every plane.
constexpr bool isNoncharacter(char32_t point) {
  return (point >= 0xFDD0 && point <= 0xFDEF) || (point & 0xFFFE) == 0xFFFE;
}

}  // namespace ctl
