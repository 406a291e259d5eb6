#include <windows.h>

#include "text/WideTextWin32.h"

namespace orvik {

namespace {

constexpr UINT kCp1251 = 1251;

std::wstring ToWide(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

// With a replacement, a character the code page lacks becomes it, not a
// look-alike ("u" for "ü"), as the POSIX conversion does.
std::string FromWide(UINT codePage, std::wstring_view wide, const char* replacement) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const DWORD flags = replacement ? WC_NO_BEST_FIT_CHARS : 0;
  const int length = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, replacement, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), size, text.data(), length, replacement, nullptr);
  return text;
}

}  // namespace

std::wstring Cp1251ToWide(std::string_view cp1251) { return ToWide(kCp1251, cp1251); }

std::string WideToCp1251(std::wstring_view wide) { return FromWide(kCp1251, wide, "?"); }

// UTF-8 takes no replacement character: every UTF-16 text has a UTF-8 form.
std::wstring Utf8ToWide(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }

std::string WideToUtf8(std::wstring_view wide) { return FromWide(CP_UTF8, wide, nullptr); }

}  // namespace orvik
