#pragma once
// A program's output or a file's text as its lines, without their line
// breaks, for tests that check it line by line.

#include <sstream>
#include <string>
#include <vector>

namespace orvik::testing {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace orvik::testing
