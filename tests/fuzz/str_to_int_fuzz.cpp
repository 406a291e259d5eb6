// Fuzzes the text-to-integer conversion against a second, plainer reading
// of the same rules.

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/StrToInt.h"

namespace {

// The rules read once more: blanks, sign, "$" or "0x", digits, nothing after.
bool Expected(const std::string& text, std::int32_t& value) {
  std::size_t pos = text.find_first_not_of(' ');
  if (pos == std::string::npos) return false;
  bool negative = false;
  if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';
  int base = 10;
  if (text.compare(pos, 1, "$") == 0) {
    base = 16;
    pos += 1;
  } else if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0) {
    base = 16;
    pos += 2;
  }
  const std::string digits = text.substr(pos);
  if (digits.empty()) return false;
  for (const char c : digits)
    if (!(c >= '0' && c <= '9') && !(base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) return false;
  unsigned __int128 magnitude = 0;
  for (const char c : digits) {
    int d = 0;
    std::from_chars(&c, &c + 1, d, base);
    magnitude = magnitude * base + d;
    if (magnitude > (unsigned __int128)1 << 32) return false;
  }
  const __int128 signedValue = negative ? -(__int128)magnitude : (__int128)magnitude;
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) return false;
  value = static_cast<std::int32_t>(signedValue);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::int32_t expected = 0;
  const bool valid = Expected(text, expected);
  try {
    const std::int32_t value = orvik::StrToInt(text);
    if (!valid || value != expected) std::abort();
  } catch (const orvik::EConvertError& error) {
    // what() is a C string: a zero byte in the text ends the message there.
    const std::string message = "'" + text + "' is not a valid integer value";
    if (valid || std::string(error.what()) != message.c_str()) std::abort();
  }
  return 0;
}
