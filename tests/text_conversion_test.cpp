// Text-to-integer conversion and CP1251 text.

#include <gtest/gtest.h>

#include <climits>

#include "text/Cp1251.h"
#include "text/StrToInt.h"

namespace orvik {
namespace {

struct IntegerCase {
  const char* text;
  std::int32_t value;
};

TEST(StrToInt, AcceptsTheDocumentedForms) {
  // clang-format off
  const IntegerCase cases[] = {
      {"3", 3},           {"  12", 12},         {"+7", 7},           {"-1", -1},         {"0", 0},
      {"$1F", 31},        {"$ff", 255},         {"0x10", 16},        {"0X1a", 26},       {"-$10", -16},
      {" -0x7FFFFFFF", -INT32_MAX}, {"2147483647", INT32_MAX},       {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},     {"-$80000000", INT32_MIN},       {"0009", 9},
      {"000000000000000000000000000000000000000042", 42},  // leading zeros, however many
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

TEST(StrToInt, RefusesEverythingElseWithTheRemainderInTheMessage) {
  // clang-format off
  const char* cases[] = {"",        "?",   " ",          "-",          "+",       "$",          "0x",
                         "12 ",     "1a",  "2147483648", "-2147483649", "$80000000", "99999999999999999999",
                         "0x1G",    "--1", "+-1",        "1.0",        "\t1",     "0b1"};
  // clang-format on
  for (const char* text : cases) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

TEST(Cp1251, LiteralsAreCp1251Bytes) {
  constexpr auto broken = Cp1251("СОМ сломался");
  ASSERT_GE(broken.size, 3u);
  EXPECT_EQ(std::string(broken.view().substr(0, 3)), "\xD1\xCE\xCC");
  EXPECT_EQ(std::string(Cp1251("Ok: ё Ё № €")), "Ok: \xB8 \xA8 \xB9 \x88");
}

TEST(Cp1251, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251, WhatTheCodePageLacksBecomesAQuestionMark) {
  // clang-format off
  const struct {
    const char* utf8;
    const char* cp1251;
  } cases[] = {
      {"пятница", "\xEF\xFF\xF2\xED\xE8\xF6\xE0"},
      {"a✓b", "a?b"},         // outside the code page
      {"ü", "?"},             // Latin-1, not in CP1251
      {"x\xFFy", "x?y"},      // not UTF-8 at all
      {"\xD0", "?"},          // a sequence cut short
      {"\xF0\x9F\x98\x80", "?"},  // four bytes, outside the BMP
      {"a\xC0\xAF" "b", "a??b"},     // an overlong "/" is no "/"
      {"\xED\xA0\x80", "???"},     // a surrogate
      {"\xF4\x90\x80\x80", "????"},  // past U+10FFFF
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
}

TEST(Cp1251, TellsWhetherATextIsUtf8AndWhetherTheCodePageHoldsItExactly) {
  // clang-format off
  const struct {
    const char* text;
    bool utf8;
    bool fits;
  } cases[] = {
      {"/dev/ttyUSB0", true, true},   {"/dev/порт", true, true},     {"", true, true},
      {"st\xC3\xA9", true, false},    // é: Latin-1, not in CP1251
      {"\xEF\xBF\xBD", true, false},  // U+FFFD itself
      {"st\xE9", false, false},        {"\xC0\xAF", false, false}, {"\xD0", false, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
    EXPECT_EQ(FitsCp1251(c.text), c.fits) << c.text;
  }
}

}  // namespace
}  // namespace orvik
