#pragma once
// Windows only: the program's CP1251 texts and the system's UTF-16 text.
// Texts reach Windows through the wide-character calls after this explicit
// conversion, so that they read right whatever the system's own 8-bit code
// page is.

#include <string>
#include <string_view>

namespace orvik {

std::wstring Cp1251ToWide(std::string_view cp1251);

// A character that CP1251 lacks becomes "?".
std::string WideToCp1251(std::wstring_view wide);

// UTF-16 and UTF-8, for file names, arguments and console output.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

}  // namespace orvik
