#include "tests/e2e/readme_command.h"

#include <gtest/gtest.h>

#include <fstream>

namespace e2e {

std::vector<std::string> readmeCommand(const std::string& prefix) {
  std::ifstream readme(PELQUIN_SOURCE_DIR "/README.md");
  std::vector<std::string> found;
  for (std::string line; std::getline(readme, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  EXPECT_EQ(found.size(), 1u) << "README lines beginning with " << prefix;
  if (found.empty()) return {};
  auto listen = found[0].find(" listen ");
  EXPECT_NE(listen, std::string::npos) << found[0];
  if (listen == std::string::npos) return {};
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (char c : found[0].substr(listen + 1)) {
    if (c == '\'') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  EXPECT_FALSE(quoted) << found[0];
  return words;
}

}  // namespace e2e
