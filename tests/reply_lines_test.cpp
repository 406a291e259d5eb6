// How a reply text shows as lines, on a terminal and in the window alike.

#include <gtest/gtest.h>

#include "station/ReplyLines.h"

namespace orvik {
namespace {

TEST(ReplyLines, ShowUpToAZeroByteAndBreakAtCrLf) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"OK", {"OK"}},
      {std::string("OK\0XY", 5), {"OK"}},
      {std::string("\0OK", 3), {""}},
      {std::string(22, '\0'), {""}},  // a silent station: one empty line
      {"12:00\r\n01.01.2025", {"12:00", "01.01.2025"}},
      {"09:05:07 07.03.2025 Fr\r\n", {"09:05:07 07.03.2025 Fr", ""}},
      {"a\rb\nc", {"abc"}},  // a lone CR or LF breaks no line
      {"\xD1\xCE\xCC", {"\xD1\xCE\xCC"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplyLines(c.text), c.lines) << ::testing::PrintToString(c.text);
}

}  // namespace
}  // namespace orvik
