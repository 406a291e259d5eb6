// What the command line shows of text from outside: nothing in it may act
// on a terminal or hide what it is.

#include "text/VisibleText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
  const char* name;
  std::string given;
  std::string shown;
};

class VisibleTextRows : public testing::TestWithParam<Row> {};

TEST_P(VisibleTextRows, ShowsWhatIsThere) { EXPECT_EQ(orvik::VisibleText(GetParam().given), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(Texts, VisibleTextRows,
                         testing::Values(Row{"Plain", "/dev/ttyUSB0", "/dev/ttyUSB0"},
                                         Row{"Cyrillic", "не найден", "не найден"},
                                         Row{"EscapeSequence", "./\x1b[2Jnope", "./\\x1b[2Jnope"},
                                         Row{"NewLineSplitsNoLine", "a\nb\r", "a\\x0ab\\x0d"},
                                         Row{"DeleteAndC1", "\x7f\xc2\x9b", "\\x7f\\x9b"},
                                         Row{"NotUtf8", "\xff\xfe", "\\xff\\xfe"},
                                         Row{"ByteOrderMark", "\xef\xbb\xbf/dev/ttyS0", "\\ufeff/dev/ttyS0"},
                                         Row{"RightToLeftOverride",
                                             "ttyS\xe2\x80\xae"
                                             "0",
                                             "ttyS\\u202e0"},
                                         Row{"ZeroWidthSpace", "tty\xe2\x80\x8bS0", "tty\\u200bS0"},
                                         Row{"LineSeparator",
                                             "a\xe2\x80\xa8"
                                             "b",
                                             "a\\u2028b"},
                                         Row{"BackslashStaysAsItIs", "C:\\x", "C:\\x"}),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(VisibleText, ShownTwiceIsShownOnce) {
  const std::string once = orvik::VisibleText(
      "a\x1b\xe2\x80\xae"
      "b\xff");
  EXPECT_EQ(orvik::VisibleText(once), once);
}

}  // namespace
