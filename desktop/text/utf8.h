// The one reading of UTF-8 for every escaper: what is a character, where one may be cut,
// and how much of a piece that is not UTF-8 stands for one replacement. Well-formed is
// RFC 3629's table: no overlong form, no surrogate, nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace ctl {

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty) and its
// code point, or nothing when its first byte begins none.
std::optional<std::pair<std::size_t, char32_t>> utf8At(std::string_view text);

// The bytes of the character at the start of `text` (not empty): a well-formed sequence,
// or one byte that is not part of one.
std::size_t characterLength(std::string_view text);

// Where `text` may be cut to keep at most `max` bytes without splitting a well-formed
// sequence: `max` itself, or the start of the sequence that reaches past it.
std::size_t cutBefore(std::string_view text, std::size_t max);

// How many bytes at the start of `text` (not empty, and no well-formed sequence there)
// one U+FFFD stands for, as Unicode recommends: the lead byte and the continuation bytes
// that still fit a sequence it could start, so that a cut sequence is one replacement.
std::size_t illFormedLength(std::string_view text);

}  // namespace ctl
