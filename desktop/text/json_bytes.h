// Reading back what json_text.h writes: its \udcXX escapes stand for bytes that are not
// UTF-8, which a JSON parser refuses as lone surrogates. Before parsing, each of them
// becomes U+FDD0 followed by U+00XX (and a U+FDD0 of the text itself is doubled); after
// parsing, revealBytes turns those back into the bytes, so that nothing merges or is lost.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace ctl {

// `json` (json_text.h's) with every noncharacter written as its \u escape: a string
// D-Bus takes as `s`, which refuses them raw.
std::string escapeNoncharacters(std::string_view json);

// `json` with its lone \udc80..\udcff escapes hidden as above; any other text as it is.
std::string hideByteEscapes(std::string_view json);

// Whether hideByteEscapes' text hides anything, so that there is something to reveal.
bool hidesBytes(std::string_view hidden);

// One string of a value parsed from hideByteEscapes' text, with its bytes back.
std::string revealBytes(std::string_view text);

// Every key and string of `value`, revealed.
nlohmann::json revealAllBytes(const nlohmann::json& value);

}  // namespace ctl
