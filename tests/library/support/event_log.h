// One process-wide log of what the fakes saw, in order, from any thread.
#pragma once

#include <string>
#include <vector>

namespace fakes {

void record(std::string event);
std::vector<std::string> events();
void clearEvents();

}  // namespace fakes
