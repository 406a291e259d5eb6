#pragma once
// Text-to-integer conversion with the rules the port menu relies on:
// leading blanks, an optional sign, then decimal digits, or hexadecimal
// digits after "$" or "0x"; nothing may follow, and the value must fit a
// 32-bit signed integer.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvik {

// Raised when a text is not an integer in the accepted form. The message is
// "'<text>' is not a valid integer value", the text being CP1251.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::int32_t StrToInt(const std::string& text);

}  // namespace orvik
