#include "station/ReplyLines.h"

namespace orvik {

std::vector<std::string> ReplyLines(const std::string& text) {
  const std::string visible = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    if (visible.compare(i, 2, "\r\n") == 0) {
      lines.push_back(line);
      line.clear();
      ++i;
    } else if (visible[i] != '\r' && visible[i] != '\n') {
      line += visible[i];
    }
  }
  lines.push_back(line);
  return lines;
}

}  // namespace orvik
