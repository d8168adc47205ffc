// Private to Foundation: where the running executable lives.
#pragma once

#include <filesystem>

namespace foundation::detail {

// The running executable's path (links resolved); empty when the system won't say.
std::filesystem::path executablePath();

}  // namespace foundation::detail
