// JSON text for what pelquinctl prints, with every string kept as far as JSON can.
//
// Well-formed UTF-8 is written as it is (noncharacters too), with '"', '\' and the
// control characters escaped (NUL as \u0000), the C1 controls and U+2028, U+2029 too
// (\u0085, \u2028). A byte that is not part of well-formed
// UTF-8 is written as \udcXX, XX being the byte: a lone low surrogate, which well-formed
// text never yields, so the bytes can be had back (Python: json.loads, then
// .encode("utf-8", "surrogateescape")).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace ctl {

// One line: no spaces, no newline.
std::string jsonText(const nlohmann::ordered_json& value);
std::string jsonText(const nlohmann::json& value);

// `text` as a JSON string, quotes included.
std::string jsonString(std::string_view text);

}  // namespace ctl
