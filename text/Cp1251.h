#pragma once
// Text inside the program is 8-bit text of Windows code page 1251: the
// station's replies are bytes of that code page, and every text the program
// shows or hands to the system is kept in it. This header holds the code page's
// table and the two conversions to and from UTF-8, which is what Linux,
// Qt and the C library's locales speak.
//
// Cp1251("...") turns a UTF-8 literal into CP1251 bytes at compile time, so
// the program's Russian texts can be read in the source and still be CP1251
// bytes in the binary; a character the code page lacks fails the build.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvik {

// Unicode code points of bytes 0x80 to 0xFF. Byte 0x98 is unassigned in the
// code page; it maps to U+0098 so that every byte survives a round trip.
// clang-format off
inline constexpr std::array<char16_t, 128> kCp1251High = {
    u'\u0402', u'\u0403', u'\u201A', u'\u0453', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u20AC', u'\u2030', u'\u0409', u'\u2039', u'\u040A', u'\u040C', u'\u040B', u'\u040F',
    u'\u0452', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u0098', u'\u2122', u'\u0459', u'\u203A', u'\u045A', u'\u045C', u'\u045B', u'\u045F',
    u'\u00A0', u'\u040E', u'\u045E', u'\u0408', u'\u00A4', u'\u0490', u'\u00A6', u'\u00A7',
    u'\u0401', u'\u00A9', u'\u0404', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u0407',
    u'\u00B0', u'\u00B1', u'\u0406', u'\u0456', u'\u0491', u'\u00B5', u'\u00B6', u'\u00B7',
    u'\u0451', u'\u2116', u'\u0454', u'\u00BB', u'\u0458', u'\u0405', u'\u0455', u'\u0457',
    u'\u0410', u'\u0411', u'\u0412', u'\u0413', u'\u0414', u'\u0415', u'\u0416', u'\u0417',
    u'\u0418', u'\u0419', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E', u'\u041F',
    u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0424', u'\u0425', u'\u0426', u'\u0427',
    u'\u0428', u'\u0429', u'\u042A', u'\u042B', u'\u042C', u'\u042D', u'\u042E', u'\u042F',
    u'\u0430', u'\u0431', u'\u0432', u'\u0433', u'\u0434', u'\u0435', u'\u0436', u'\u0437',
    u'\u0438', u'\u0439', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E', u'\u043F',
    u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0444', u'\u0445', u'\u0446', u'\u0447',
    u'\u0448', u'\u0449', u'\u044A', u'\u044B', u'\u044C', u'\u044D', u'\u044E', u'\u044F',
};
// clang-format on

// The CP1251 byte for a code point, or -1 when the code page has none.
constexpr int Cp1251ByteFor(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  for (std::size_t i = 0; i < kCp1251High.size(); ++i)
    if (kCp1251High[i] == codePoint) return static_cast<int>(0x80 + i);
  return -1;
}

// Decodes one UTF-8 sequence starting at text[pos] and advances pos past it.
// A malformed sequence yields U+FFFD and advances by one byte, so that
// nothing read from outside can stall or overrun the decoder. Overlong forms,
// surrogates and values past U+10FFFF are malformed too: an overlong "/"
// must never become a "/" in a port's name.
constexpr char32_t NextUtf8CodePoint(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t codePoint = 0;
  char32_t smallest = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    codePoint = lead & 0x1F;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    codePoint = lead & 0x0F;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    codePoint = lead & 0x07;
    smallest = 0x10000;
  } else {
    ++pos;
    return U'\uFFFD';
  }
  if (pos + length > text.size()) {
    ++pos;
    return U'\uFFFD';
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return U'\uFFFD';
    }
    codePoint = (codePoint << 6) | (byte(pos + i) & 0x3F);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    ++pos;
    return U'\uFFFD';
  }
  pos += length;
  return codePoint;
}

// A CP1251 text made at compile time; converts to std::string where used.
template <std::size_t Capacity>
struct Cp1251Literal {
  char bytes[Capacity]{};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {bytes, size}; }
  operator std::string() const { return std::string(view()); }
};

template <std::size_t N>
consteval Cp1251Literal<N> Cp1251(const char (&utf8)[N]) {
  Cp1251Literal<N> result;
  const std::string_view text(utf8, N - 1);
  for (std::size_t pos = 0; pos < text.size();) {
    const int b = Cp1251ByteFor(NextUtf8CodePoint(text, pos));
    if (b < 0) throw "character outside code page 1251";
    result.bytes[result.size++] = static_cast<char>(b);
  }
  return result;
}

// A number's decimal digits, made at compile time.
consteval Cp1251Literal<24> Cp1251Decimal(unsigned long long value) {
  Cp1251Literal<24> result;
  char digits[24]{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) result.bytes[result.size++] = digits[--count];
  return result;
}

// Two texts made at compile time, one after the other.
template <std::size_t A, std::size_t B>
consteval Cp1251Literal<A + B> Cp1251Joined(const Cp1251Literal<A>& left, const Cp1251Literal<B>& right) {
  Cp1251Literal<A + B> result;
  for (std::size_t i = 0; i < left.size; ++i) result.bytes[result.size++] = left.bytes[i];
  for (std::size_t i = 0; i < right.size; ++i) result.bytes[result.size++] = right.bytes[i];
  return result;
}

template <std::size_t N>
std::string operator+(const std::string& left, const Cp1251Literal<N>& right) {
  return left + std::string(right.view());
}

// CP1251 bytes to UTF-8, every byte to one character.
std::string Cp1251ToUtf8(std::string_view cp1251);

// UTF-8 to CP1251; a character the code page lacks, or a malformed
// sequence, becomes "?". A port's name that came this way holding "?"
// names no port (PortPath.h), so a name is never changed into another.
std::string Utf8ToCp1251(std::string_view utf8);

// Whether the text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// Whether Utf8ToCp1251 holds the text exactly: well-formed UTF-8 whose
// every character the code page has.
bool FitsCp1251(std::string_view utf8);

}  // namespace orvik
