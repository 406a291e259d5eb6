// CP1251 text and the system's UTF-16 on Windows: the program's own table
// against the system's converter, and the conversions that carry texts to
// the wide-character calls.

#include <windows.h>

#include <gtest/gtest.h>

#include "text/Cp1251.h"
#include "text/WideTextWin32.h"

namespace orvik {
namespace {

// Byte 0x98 is unassigned in the code page and is left out of the check.
TEST(Cp1251, EveryByteDecodesAsTheSystemConverterDoes) {
  for (int b = 1; b < 256; ++b) {
    if (b == 0x98) continue;
    const char byte = static_cast<char>(b);
    wchar_t system[4] = {};
    ASSERT_EQ(MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &byte, 1, system, 4), 1) << b;
    EXPECT_EQ(Cp1251ToWide(std::string(1, byte)), std::wstring(1, system[0])) << "byte " << b;
    EXPECT_EQ(Cp1251ToUtf8(std::string(1, byte)), WideToUtf8(std::wstring(1, system[0]))) << "byte " << b;
  }
}

TEST(WideText, TextsCrossToUtf16AndBack) {
  const struct {
    std::string cp1251;
    std::wstring wide;
  } cases[] = {
      {"\xD1\xCE\xCC \xF1\xEB\xEE\xEC\xE0\xEB\xF1\xFF",
       L"\u0421\u041E\u041C \u0441\u043B\u043E\u043C\u0430\u043B\u0441\u044F"},
      {"Set current Time ", L"Set current Time "},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},  // a zero byte is text too
      {"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1251ToWide(c.cp1251), c.wide);
    EXPECT_EQ(WideToCp1251(c.wide), c.cp1251);
    EXPECT_EQ(Utf8ToWide(Cp1251ToUtf8(c.cp1251)), c.wide);
    EXPECT_EQ(WideToUtf8(c.wide), Cp1251ToUtf8(c.cp1251));
  }
  EXPECT_EQ(WideToCp1251(L"a\u2713b\u00FC"), "a?b?") << "what CP1251 lacks";
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), L"\U0001F600") << "outside the BMP: a surrogate pair";
  EXPECT_EQ(WideToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace orvik
