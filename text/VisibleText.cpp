#include "text/VisibleText.h"

#include <cstdio>

#include "text/Cp1251.h"

namespace orvik {

namespace {

void AppendEscape(std::string& out, unsigned value) {
  char escape[12];
  std::snprintf(escape, sizeof escape, value <= 0xFF ? "\\x%02x" : "\\u%04x", value);
  out += escape;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Zero-width spaces and joiners, the marks of direction, the line and
// paragraph separators, the embeddings, overrides and isolates of
// direction, and the byte order mark (a zero-width no-break space).
bool IsInvisibleFormat(char32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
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
    else if (IsControl(c) || IsInvisibleFormat(c)) AppendEscape(out, static_cast<unsigned>(c));
    else out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace orvik
