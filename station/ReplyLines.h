#pragma once
// How a reply text shows as lines, wherever it is shown: nothing from the
// first zero byte on, a new line at each CR LF pair, and a lone CR or LF
// breaking no line and showing as nothing.

#include <string>
#include <vector>

namespace orvik {

std::vector<std::string> ReplyLines(const std::string& text);

}  // namespace orvik
