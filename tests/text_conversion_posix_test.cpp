// CP1251 text against the C library's own converter.

#include <gtest/gtest.h>
#include <iconv.h>

#include "text/Cp1251.h"

namespace orvik {
namespace {

// The table against the C library's own CP1251 converter, byte by byte.
// Byte 0x98 is unassigned in the code page and is left out of the check.
TEST(Cp1251, EveryByteDecodesAsTheSystemConverterDoes) {
  iconv_t converter = iconv_open("UTF-8", "CP1251");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
  for (int b = 1; b < 256; ++b) {
    if (b == 0x98) continue;
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1)) << b;
    EXPECT_EQ(Cp1251ToUtf8(std::string(1, static_cast<char>(b))), std::string(out, sizeof out - outLeft))
        << "byte " << b;
  }
  iconv_close(converter);
}

}  // namespace
}  // namespace orvik
