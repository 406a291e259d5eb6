#include "text/VisibleText.h"

#include <cstdio>

#include "text/Cp1251.h"

namespace orvik {

namespace {

void AppendEscape(std::string& out, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\x%02x", value);
  out += escape;
}

}  // namespace

std::string VisibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = NextUtf8CodePoint(text, pos);
    const bool malformed = c == U'\uFFFD' && pos - start != 3;
    if (malformed) AppendEscape(out, static_cast<unsigned char>(text[start]));
    else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) AppendEscape(out, static_cast<unsigned>(c));
    else out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace orvik
