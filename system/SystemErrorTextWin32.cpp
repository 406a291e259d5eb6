#include <windows.h>

#include "system/SystemErrorText.h"
#include "text/WideTextWin32.h"

namespace orvik {

std::string SystemErrorText(int error) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(static_cast<DWORD>(error));
  LocalFree(text);
  // The system's texts end in a full stop and a line break.
  while (!words.empty() &&
         (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ' || words.back() == L'.'))
    words.pop_back();
  return WideToUtf8(words);
}

}  // namespace orvik
