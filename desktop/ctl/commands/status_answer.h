// The running listener's answer to Status (status_book.h), read back by pelquinctl status
// and checked field by field: whoever owns the listener's name answers, so nothing in it
// is taken on trust.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace ctl {

struct StatusAnswer {
  nlohmann::json apps;        // APP -> status, every key and string with its bytes back
  std::uint64_t leftOut = 0;  // apps the listener could not fit in its answer
};

// The answer, or why `text` is not a listener's answer (one line, escaped).
std::variant<StatusAnswer, std::string> readStatusAnswer(std::string_view text);

}  // namespace ctl
