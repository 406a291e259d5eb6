#pragma once
// The whole content of a file, as bytes; "" when there is none.

#include <fstream>
#include <sstream>
#include <string>

namespace orvik::testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace orvik::testing
